! SPDX-License-Identifier: MIT
! A Fortran caller through the C binding of the name SCALER_NAME gives ('__ldexpl' or 'ldexpl'):
! real(c_long_double) is the x87 extended format. Stops with status 1 on a wrong value.
program fortran_caller
  use, intrinsic :: iso_c_binding, only: c_long_double, c_int
  implicit none
  interface
    function scaled(x, exp) bind(c, name=SCALER_NAME)
      import :: c_long_double, c_int
      real(c_long_double), value :: x
      integer(c_int), value :: exp
      real(c_long_double) :: scaled
    end function scaled
  end interface
  real(c_long_double), parameter :: smallest_subnormal = tiny(1.0_c_long_double) * 2.0_c_long_double**(-63)
  if (scaled(3.0_c_long_double, 1_c_int) /= 6.0_c_long_double .or. &
      scaled(1.0_c_long_double, -16445_c_int) /= smallest_subnormal) then
    stop 1
  end if
end program fortran_caller
