// A short tour of the library; it grows with the library.
#include <cstdio>

int main() {
  std::puts("quickstart: nothing to show yet");
  return 0;
}
