/* SPDX-License-Identifier: MIT */
/* A dynamic program that calls the library through the header, linked beside a shared library
   whose own call names the plain ldexpl. */
long double scaled_with_the_header(long double x, int exp);
long double scaled_with_math_h(long double x, int exp);

int main(void) { return scaled_with_the_header(3.0L, 1) == 6.0L && scaled_with_math_h(5.0L, 2) == 20.0L ? 0 : 1; }
