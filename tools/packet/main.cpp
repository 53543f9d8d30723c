#include <iostream>
#include <string>
#include <vector>

#include "tools/packet/packet_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return carvina::RunPacketTool(args, std::cout, std::cerr, std::cin);
}
