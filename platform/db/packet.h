// The data packet: the rows of one result with their column descriptions.
// In memory it is this compact structure; XML is only its form on the wire
// and in files (packet_xml.h). Datasets hand packets on by sharing them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/fieldtypes.h"

namespace carvina {

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;            // characters for text, 0 otherwise
  bool Required = false;
  int Precision = 0;       // ftBCD: digits
  int Scale = 0;           // ftBCD: decimals
  std::string Origin;      // "TABLE.COLUMN" when known
  bool ReadOnly = false;   // field attributes a packet may carry
  bool Hidden = false;
};

// How a column's values are held: see TCell.
enum class TCellKind { Int, Float, Bytes };
TCellKind CellKindOf(TFieldType t);

// The two forms a packet takes on the wire and in files.
enum TDataPacketFormat { dfBinary, dfXML };

// What a packet's bytes say beyond its current rows (xir-packet info).
struct TPacketAbout {
  TDataPacketFormat Format = dfXML;
  bool ChangeLog = false;     // it carries edits: originals, modifications, deletions
  size_t StoredRecords = 0;   // rows as stored, superseded and deleted ones included
};

// The rows a packet with a change log shows: given each stored row's status
// (1 original of a later change, 2 deleted, 4 inserted, 8 modified) and the
// change log (triplets: row, the row it changes or 0, status; rows counted
// from 1), the current rows in the order the platform lists them: a
// modification where its first original stood, insertions after every
// original row, superseded and deleted rows left out. previous[i] is the
// row (from 1; 0 for none) that row i changed, for values marked as not
// changed. Raises EDatabaseError for a log that names rows the packet lacks.
std::vector<size_t> CurrentRows(const std::vector<uint8_t>& status,
                                const std::vector<uint32_t>& changeLog,
                                std::vector<size_t>* previous);

class TPacket;
using TPacketPtr = std::shared_ptr<const TPacket>;

// One value of a row, as read from a packet.
//  integers (ftSmallint, ftInteger, ftWord, ftLargeint, ftAutoInc): Int
//  ftFloat, ftCurrency: Float
//  ftBoolean: Int (0/1)
//  ftDate, ftTime, ftDateTime, ftTimeStamp: Float (a TDateTime)
//  ftBCD, ftFMTBcd: Bytes holding the decimal text with a point ("-12.50")
//  text, memo, blob, bytes: Bytes (raw, Windows-1252 for text)
struct TCell {
  bool Null = true;
  int64_t Int = 0;
  double Float = 0;
  std::string_view Bytes;
};

class TPacket {
 public:
  virtual ~TPacket() = default;
  virtual const std::vector<TFieldDef>& Fields() const = 0;
  virtual size_t RowCount() const = 0;
  virtual TCell Cell(size_t row, size_t col) const = 0;
  // Bytes held for the rows and metadata, for the memory figures.
  virtual size_t MemoryUsed() const = 0;
};

// A packet as its bytes store it, for a conversion that keeps the change
// log: every stored row in stored order, superseded and deleted ones
// included (a value that a modification marks as not changed holds the
// value it stands for), each row's status as CurrentRows takes it, and the
// log's triplets.
struct TStoredPacket {
  TPacketPtr Rows;
  std::vector<uint8_t> Status;
  std::vector<uint32_t> ChangeLog;
  bool HaveLog = false;
};

// Builds a packet row by row. Every value of a new row starts null.
// Column names that repeat get the provider's suffix: the second CIDADE
// becomes CIDADE_1, a third CIDADE_2 (skipping names the packet already has).
// SetInt and SetFloat convert to the column's kind; SetBytes on a number
// column raises EDatabaseError. Finish hands the rows over; the builder is
// empty afterwards.
class TPacketBuilder {
 public:
  explicit TPacketBuilder(std::vector<TFieldDef> fields);
  ~TPacketBuilder();
  TPacketBuilder(const TPacketBuilder&) = delete;
  TPacketBuilder& operator=(const TPacketBuilder&) = delete;

  const std::vector<TFieldDef>& Fields() const;
  void Reserve(size_t rows);
  void BeginRow();
  void SetNull(size_t col);
  void SetInt(size_t col, int64_t v);
  void SetFloat(size_t col, double v);      // floats and TDateTime values
  void SetBytes(size_t col, std::string_view v);  // the bytes are copied
  // As SetBytes, but the bytes are only read at EndRow, so v must stay
  // valid until then (a reader's input): one copy fewer. In line: a
  // reader's every text comes through here.
  void SetBytesView(size_t col, std::string_view v) {
    TRow& r = row_;
    // Whatever the value replaces, the row's bytes then stay within 32 bits.
    if (col < r.columns && r.isText[col] && uint64_t(r.textBytes) + v.size() <= UINT32_MAX) [[likely]] {
      TText& t = r.texts[col];
      uint64_t& word = r.present[col >> 6];
      const uint64_t bit = uint64_t(1) << (col & 63);
      if (word & bit) {
        r.textBytes -= t.len;
      } else {
        ++r.textCount;
        word |= bit;
      }
      r.textBytes += static_cast<uint32_t>(v.size());
      t.len = static_cast<uint32_t>(v.size());
      t.view = v.data();
      return;
    }
    SetBytesViewChecked(col, v);
  }
  void EndRow();
  size_t RowCount() const;
  TPacketPtr Finish();

 private:
  // A text of the current row: the bytes of a view, or these in the
  // builder's scratch copy.
  struct TText {
    const char* view = nullptr;
    uint32_t off = 0, len = 0;
  };
  // The current row as the setters fill it; the arrays are Impl's.
  struct TRow {
    uint64_t* present = nullptr;       // the values set, a bit per column
    TText* texts = nullptr;            // per column
    const uint8_t* isText = nullptr;   // per column: a text or blob
    size_t columns = 0;
    size_t textCount = 0, numbers = 0;  // values set
    uint32_t textBytes = 0;             // within 32 bits
  };
  void SetBytesViewChecked(size_t col, std::string_view v);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TRow row_;
};

}  // namespace carvina
