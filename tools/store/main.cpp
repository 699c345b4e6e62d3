// vorq-store DBDIR: prints what a vorq state store holds, one JSON line per key.
#include <iostream>

#include "tools/store/inspect.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vorq-store DBDIR\n"
                 "Prints every key of a vorq state store (for example HOME/db/info.db) with its\n"
                 "decoded record as one JSON line. The store is only read.\n";
    return 2;
  }
  return vorq::store::Inspect(argv[1], std::cout, std::cerr);
}
