// Writes the work area that a program started now sees, as
// "left top right bottom", to the file named by its one argument.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (__argc != 2) return 2;
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 3;
  FILE* out = _wfopen(__wargv[1], L"w");
  if (!out) return 4;
  std::fprintf(out, "%ld %ld %ld %ld\n", work.left, work.top, work.right, work.bottom);
  return std::fclose(out) == 0 ? 0 : 5;
}
