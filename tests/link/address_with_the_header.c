/* SPDX-License-Identifier: MIT */
/* The address of ldexpl taken in a file compiled with the header: that of __ldexpl. */
#include <ldexpl.h>

typedef long double (*scaler)(long double, int);

scaler ldexpl_with_the_header(void) { return &ldexpl; }
