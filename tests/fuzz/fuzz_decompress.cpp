// Inflation of the web server's compressed replies: any bytes, from a
// position the input picks, checked against zlib's own streaming inflate.
#include <zlib.h>

#include <string>

#include "data/Utils.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

// The reference: inflate one zlib stream to its end; bytes after it are
// ignored. False for bad or short data.
bool RefInflate(std::string_view in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

void Run(std::string_view input) {
  if (input.empty()) return;
  // First byte: the source's position, as a share of the rest; the target
  // may hold bytes already, written over from its position.
  size_t skip = static_cast<unsigned char>(input[0]) % 4;
  std::string bytes(input.substr(1));
  TMemoryStream source(bytes);
  source.SetPosition(std::min(skip, bytes.size()));
  std::string_view tail = std::string_view(bytes).substr(source.Position());

  std::string expect;
  bool ok = RefInflate(tail, expect);

  TMemoryStream target;
  const bool prefilled = (input[0] & 0x80) != 0;
  if (prefilled) {
    target.Write("PREFIX");
    target.SetPosition(3);
  }
  const std::string before = target.Bytes();
  try {
    DecompressStream(source, target);
  } catch (const EZDecompressionError& e) {
    FUZZ_CHECK(!ok && !tail.empty(), "valid stream refused: " + Show(tail));
    FUZZ_CHECK(e.Message() == "Error", "message " + Show(e.Message()));
    FUZZ_CHECK(target.Bytes() == before, "the target was written to on a failure");
    FUZZ_CHECK(source.Position() == source.Size(), "the source is not at its end after a failure");
    return;
  }
  // An empty tail is no error; anything else must have inflated.
  FUZZ_CHECK(ok || tail.empty(), "bad stream accepted: " + Show(tail));
  FUZZ_CHECK(target.Position() == 0, "target position " + std::to_string(target.Position()));
  FUZZ_CHECK(source.Position() == source.Size(), "the source is not at its end");
  std::string want = before;
  if (!tail.empty()) {
    size_t at = prefilled ? 3 : 0;
    if (want.size() < at + expect.size()) want.resize(at + expect.size());
    want.replace(at, expect.size(), expect);
  }
  FUZZ_CHECK(target.Bytes() == want, "inflated " + std::to_string(target.Bytes().size()) + " bytes, expected " +
                                         std::to_string(want.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
