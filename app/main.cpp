#include "app/start.h"

int main() {
  vok::app::startBenchmark();
  return 0;
}
