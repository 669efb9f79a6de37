// The cheapest program the toolchain makes: it returns at once. Its time is the cost of
// starting and ending a process.
int wmain() {
  return 0;
}
