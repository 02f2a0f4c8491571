/* Crashes on purpose: the test run must see an unhandled exception as a
   failure, not as the status 0 that Wine's default debugger leaves behind. */
int main(void) {
  volatile int* nowhere = 0;
  *nowhere = 1;
  return 0;
}
