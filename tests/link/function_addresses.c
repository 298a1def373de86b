/* SPDX-License-Identifier: MIT */
/* The addresses a program sees of the library's function, as doc/linking.md describes them. In a
   position-independent program every one is the library's own. In one built without PIE an
   address taken is the program's own entry for the name: &ldexpl with the header (the entry of
   __ldexpl) and with <math.h> alone (that of ldexpl) differ, and dlsym answers each name's
   entry. Every one of them calls the same code. Run as: function_addresses pie|no-pie */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

typedef long double (*scaler)(long double, int);

scaler ldexpl_with_the_header(void);

static scaler looked_up(const char* name) {
  scaler function = NULL;
  void* address = dlsym(RTLD_DEFAULT, name);
  memcpy(&function, &address, sizeof function);
  return function;
}

int main(int argc, char** argv) {
  const int pie = argc == 2 && strcmp(argv[1], "pie") == 0;
  /* Read back from volatile objects: a compiler may take the addresses of two differently named
     functions to differ, and fold their comparison. */
  volatile scaler taken_with_header = ldexpl_with_the_header();
  volatile scaler taken_with_math_h = &ldexpl;
  const scaler with_header = taken_with_header;
  const scaler with_math_h = taken_with_math_h;
  const scaler plain_name = looked_up("ldexpl");
  const scaler strong_name = looked_up("__ldexpl");
  volatile int exp = 1;
  const int same_code = with_header(3.0L, exp) == 6.0L && with_math_h(3.0L, exp) == 6.0L &&
                        plain_name(3.0L, exp) == 6.0L && strong_name(3.0L, exp) == 6.0L;
  const int addresses_as_described =
      pie ? with_header == with_math_h && with_math_h == plain_name && plain_name == strong_name
          : with_header != with_math_h && plain_name == with_math_h && strong_name == with_header;
  if (!same_code || !addresses_as_described) {
    fprintf(stderr, "%s: with the header %p, with <math.h> %p, dlsym ldexpl %p, __ldexpl %p; same code: %d\n",
            pie ? "pie" : "no-pie", (void*)(size_t)with_header, (void*)(size_t)with_math_h,
            (void*)(size_t)plain_name, (void*)(size_t)strong_name, same_code);
  }
  return same_code && addresses_as_described ? 0 : 1;
}
