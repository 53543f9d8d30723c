// The client dataset: an in-memory table with fields, a cursor and editing,
// opened on a data packet. TDataSource tells data-aware controls of changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/fieldtypes.h"
#include "platform/db/packet.h"
#include "platform/db/params.h"
#include "platform/sys/component.h"
#include "platform/sys/stream.h"

namespace carvina {

class TDataSet;
class TField;

// A field's value at one row, read with the field's own rules: the same
// texts, conversions and errors as the field gives at the cursor. It
// refers to its field's definition: read it while the field lives.
class TFieldValue {
 public:
  bool IsNull() const { return raw_.IsNull(); }
  std::string AsString() const;   // the platform's text of the value; "" for null
  int32_t AsInteger() const;      // EConvertError for a text that is no whole number
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  TVariant Value() const;

 private:
  friend class TField;
  TFieldValue(const TFieldDef& def, TVariant raw) : def_(&def), raw_(std::move(raw)) {}
  const TFieldDef* def_;
  TVariant raw_;  // as stored: see CellToVariant
};

class TField {
 public:
  TField(TDataSet* dataSet, TFieldDef def);

  const std::string& FieldName() const { return def_.Name; }
  TFieldType DataType() const { return def_.DataType; }
  int Size() const { return def_.Size; }
  bool Required() const { return def_.Required; }
  const std::string& Origin() const { return def_.Origin; }
  const TFieldDef& Def() const { return def_; }
  // The display label; the field name when none was set.
  const std::string& DisplayLabel() const { return label_.empty() ? def_.Name : label_; }
  void SetDisplayLabel(std::string s) { label_ = std::move(s); }
  // Component name of a persistent field (Qry_CidadesCIDADE).
  const std::string& Name() const { return componentName_; }
  void SetName(std::string s) { componentName_ = std::move(s); }
  int Index() const { return index_; }

  // Values of the current row. On a closed or empty dataset: null.
  bool IsNull() const;
  std::string AsString() const;   // the platform's text of the value; "" for null
  int32_t AsInteger() const;      // EConvertError for a text that is no whole number
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  TVariant Value() const;
  // AsString into a buffer the caller keeps: a browsed row's text or
  // number is read where the packet holds it, without the copies of
  // AsString (a report reads hundreds of thousands of values).
  void ReadText(std::string& out) const;

  // The value at a row of the dataset (from 0, in the order the cursor
  // walks it, edits, insertions and deletions included), read where it is
  // stored: the cursor stays, no control hears of it. While a row is edited
  // it reads as last posted, and a row being inserted is not yet one of
  // them. A closed dataset raises its closed error; a row outside
  // 0..RecordCount()-1 raises EListError.
  TFieldValue At(int row) const;

  // Writes need the dataset in edit or insert state (EDatabaseError otherwise).
  void SetAsString(const std::string& v);
  void SetAsInteger(int32_t v);
  void SetAsFloat(double v);
  void SetAsDateTime(TDateTime v);
  void SetValue(const TVariant& v);
  void Clear();

 private:
  friend class TDataSet;
  TVariant Raw() const;  // the stored value of the current or edited row
  TDataSet* dataSet_;
  TFieldDef def_;
  std::string label_;
  std::string componentName_;
  int index_ = -1;
  int column_ = -1;   // the packet column it reads
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a TDataSource passes on to the controls that show a dataset.
enum class TDataEvent { Opened, Closed, Scrolled, StateChanged, RecordChanged, DataChanged };

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Cursor
  void Open();                    // opens on the packet it holds
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool v) { v ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  void First();
  void Last();
  void Next();
  void Prior();
  void MoveBy(int distance);
  bool Eof() const;
  bool Bof() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;
  int RecNo() const;              // 1-based; 0 when empty
  void SetRecNo(int recNo);
  // Moves to the first row whose field equals the value (texts: exact).
  bool Locate(const std::string& fieldName, const TVariant& value);
  // The row Locate would move to (from 0; -1 for none), found without
  // moving: an edit in progress stays one, and the row it edits is
  // compared as last posted.
  int FindRow(const std::string& fieldName, const TVariant& value);

  // Fields
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index);
  TField* FindField(const std::string& name);    // ASCII case ignored
  TField& FieldByName(const std::string& name);  // EDatabaseError when missing

  // Persistent fields: declared before opening; the dataset then exposes
  // exactly these, bound by name to the packet's columns.
  TField& AddPersistentField(TFieldDef def, std::string componentName = {});
  bool HasPersistentFields() const { return persistent_; }

  // Editing
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();                  // empty dataset: "Não é possível realizar esta operação em um arquivo vazio"
  void EmptyDataSet();
  // An in-memory table with its fields and no rows (CS_Individual).
  void CreateDataSet();

  // The packet: writing Data closes, takes the packet and opens on it.
  TPacketPtr Data() const;
  void SetData(TPacketPtr packet);
  // Closes; the bytes from the stream's position to its end become the
  // packet, binary or XML as their first bytes tell; opens.
  void LoadFromStream(TMemoryStream& stream);
  // Closes; the text (either form) becomes the packet; opens. An empty text
  // leaves it closed, without packet.
  void LoadFromText(const std::string& xml);
  // XML unless told: what the web server's plain replies and the tests
  // have always carried.
  void SaveToStream(TMemoryStream& stream, TDataPacketFormat format = dfXML) const;

  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }

  // Data-aware controls
  using Listener = std::function<void(TDataEvent)>;
  int AddListener(Listener l);
  void RemoveListener(int id);

 protected:
  // A dataset that fetches its rows elsewhere supplies the packet here
  // when Open finds none; the default raises the missing-provider error:
  // "<Name>: Provedor de dados ou base de dados perdidos".
  virtual TPacketPtr ProvidePacket();

 private:
  friend class TField;
  friend class TDataSource;
  struct Impl;
  void CheckActive() const;
  void CheckBrowseMode();
  void CheckCanModify() const;
  void Notify(TDataEvent e);
  void BindFields();
  [[noreturn]] void Error(const std::string& message) const;
  std::unique_ptr<Impl> impl_;
  std::vector<std::unique_ptr<TField>> fields_;
  TDataSetState state_ = dsInactive;
  bool readOnly_ = false;
  bool persistent_ = false;
  TParams params_;
};

class TClientDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
};

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSource() override;
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  using Listener = TDataSet::Listener;
  void SetOnDataChange(Listener l) { onChange_ = std::move(l); }

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  int listenerId_ = -1;
  Listener onChange_;
};

}  // namespace carvina
