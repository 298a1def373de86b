// SPDX-License-Identifier: MIT
/* Shows ldexpl at work on a few telling values: an exact scaling, a partial underflow to a
   subnormal, a total underflow and an overflow, each with what errno says afterwards. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <ldexpl.h>

static void show(long double x, int exp) {
  errno = 0;
  const long double result = ldexpl(x, exp);
  const int saved_errno = errno;
  printf("ldexpl(%La, %d) = %La  (%.21Lg)  errno: %s\n", x, exp, result, result,
         saved_errno == 0 ? "unchanged" : strerror(saved_errno));
}

int main(void) {
  show(3.0L, 4);
  show(1.0L, -16445);
  show(1.0L, -16446);
  show(-1.0L, 16384);
  show(0x1.fffffffffffffffep16383L, -100000);
  return 0;
}
