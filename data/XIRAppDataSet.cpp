#include "data/XIRAppDataSet.h"

#include <vector>

#include "data/Utils.h"
#include "platform/sys/convert.h"
#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"
#include "platform/sys/regional.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/wait_window.h"

namespace carvina {

namespace {

// The statement being inlined: its text and, byte for byte, whether the
// byte was written in as a value text. Written bytes are never searched
// again, so a value holding ":B" cannot be taken for a reference.
struct TInlineText {
  std::string text;
  std::string written;  // '1' for a written-in byte, '0' for the statement's own

  bool MatchesAt(size_t i, const std::string& word) const {
    if (i + word.size() > text.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if (written[i + k] != '0') return false;
      if (LowerAscii(text[i + k]) != word[k]) return false;
    }
    return true;
  }

  // Every whole-word occurrence of word (in small letters) replaced by
  // value, left to right, as ReplaceWholeWord with both flags does.
  void ReplaceAll(const std::string& word, const std::string& value, const TCharSet& delims) {
    if (word.empty() || text.empty()) return;
    std::string outText, outWritten;
    size_t copied = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i + word.size() <= n) {
      if (MatchesAt(i, word)) {
        size_t end = i + word.size();  // one past the occurrence
        bool left = i == 0 || delims.test(static_cast<unsigned char>(text[i - 1]));
        bool right = end == n || delims.test(static_cast<unsigned char>(text[end]));
        if (left && right) {
          if (copied == 0) {
            outText.reserve(n + value.size());
            outWritten.reserve(n + value.size());
          }
          outText.append(text, copied, i - copied);
          outWritten.append(written, copied, i - copied);
          outText += value;
          outWritten.append(value.size(), '1');
          copied = i = end;
          continue;
        }
      }
      ++i;
    }
    if (copied == 0) return;  // nothing replaced
    outText.append(text, copied, std::string::npos);
    outWritten.append(written, copied, std::string::npos);
    text.swap(outText);
    written.swap(outWritten);
  }
};

std::string ReplaceAllPlain(std::string s, const std::string& from, const std::string& to) {
  size_t p = 0;
  while ((p = s.find(from, p)) != std::string::npos) {
    s.replace(p, from.size(), to);
    p += to.size();
  }
  return s;
}

// A 1-based position, 0 when the text does not occur.
size_t Pos(const std::string& sub, const std::string& s) {
  size_t p = s.find(sub);
  return p == std::string::npos ? 0 : p + 1;
}

}  // namespace

TXIRAppDataSet::TXIRAppDataSet(TComponent* owner)
    : TClientDataSet(owner), http_(std::make_unique<TIdHTTP>()) {}

TXIRAppDataSet::~TXIRAppDataSet() = default;

void TXIRAppDataSet::ApplyProxySettings() {
  THttpProxyParams& pp = http_->ProxyParams();
  pp.Clear();
  if (useProxy_) {
    pp.ProxyServer = proxyHost_;
    pp.ProxyPort = proxyPort_;
    pp.BasicAuthentication = false;
    // Without a user name the password is not handed over either.
    if (!proxyUser_.empty()) {
      pp.BasicAuthentication = true;
      pp.ProxyUsername = proxyUser_;
      pp.ProxyPassword = proxyPass_;
    }
  } else {
    pp.ProxyServer.clear();
    pp.ProxyPort = 0;
    pp.BasicAuthentication = false;
    pp.ProxyUsername.clear();
    pp.ProxyPassword.clear();
  }
}

std::string TXIRAppDataSet::ParamValueText(const TParam& param) {
  // A null value raises EVariantError in the conversions below; a value
  // never set converts to an empty text, 0 or the zero date.
  const TVariant& v = param.Value();
  switch (param.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftVariant:
      return QuotedStr(v.AsString());
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftBytes:
    case ftVarBytes:
      return v.AsString();
    case ftFloat:
    case ftCurrency:
      return FloatToSQL(v.AsDouble());
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
      return QuotedStr(FormatDateTime("mm/dd/yyyy", v.AsDateTime()));
    case ftTime:
      return QuotedStr(FormatDateTime(FormatSettings().LongTimeFormat, v.AsDateTime()));
    default:
      return QuotedStr(v.AsString());
  }
}

std::string TXIRAppDataSet::InlineParams(const std::string& S) const {
  std::string t = S;
  for (char& c : t)
    if (c == '\r') c = ' ';
  for (char& c : t)
    if (c == '\n') c = ' ';
  // A reference right after "=" becomes one after a blank, a delimiter.
  t = ReplaceAllPlain(std::move(t), "=:", "= :");

  const TParams& params = Params();
  if (params.Count() == 0) return t;
  TInlineText it{std::move(t), {}};
  it.written.assign(it.text.size(), '0');
  for (int i = 0; i < params.Count(); ++i) {
    const TParam& p = params[i];
    std::string value = ParamValueText(p);
    it.ReplaceAll(LowerCaseAscii(":" + p.Name()), value, ParamDelimiters());
  }
  return std::move(it.text);
}

std::string TXIRAppDataSet::ExtractErrorMessage(const std::string& P) {
  const std::string open = xirpage::kOpenMarker;    // 62 characters
  const std::string close = xirpage::kCloseMarker;  // 20 characters
  const long openLen = static_cast<long>(open.size());
  size_t at = P.find(open);
  std::string T = Trim(at == std::string::npos ? P : P.substr(at));
  long start = static_cast<long>(Pos(open, T)) + openLen;
  long length = static_cast<long>(Pos(close, T)) - openLen - 1;
  if (start < 1) start = 1;
  if (length <= 0) return {};
  size_t from = static_cast<size_t>(start - 1);
  if (from >= T.size()) return {};
  return T.substr(from, static_cast<size_t>(length));
}

bool TXIRAppDataSet::IsSelectStatement(const std::string& Q) {
  std::string t = LowerCaseAscii(Trim(Q));
  return t.compare(0, 7, "select ") == 0;
}

void TXIRAppDataSet::SendSQL(const std::string& S, bool ShowWait) {
  // The wait window goes away on every way out of this call.
  std::unique_ptr<TWaitWindow> wait;
  if (ShowWait) {
    wait = std::make_unique<TWaitWindow>();
    wait->Show();
  }
  ApplyProxySettings();
  std::string Q = InlineParams(S);
  Close();
  std::vector<std::string> lines;
  lines.reserve(5);
  lines.push_back(std::string());  // z, filled in below
  lines.push_back("db=" + dataBaseName_);
  lines.push_back("u=" + user_);
  lines.push_back("p=" + password_);
  lines.push_back("q=" + Q);
  const bool isSelect = IsSelectStatement(Q);
  const std::string url = url_ + "/" + webServer_ + "/sql";

  if (compressed_ && isSelect) {
    lines[0] = "z=true";
    TMemoryStream inflated;
    {
      TMemoryStream reply;
      http_->Post(url, lines, reply);
      reply.SetPosition(0);
      DecompressStream(reply, inflated);
    }  // the compressed bytes are not needed for the load
    LoadFromStream(inflated);
    return;
  }

  lines[0] = "z=false";
  std::string R = http_->Post(url, lines);
  wait.reset();
  if (R.find(xirpage::kTitle) != std::string::npos) {
    Dialogs().RawError(ExtractErrorMessage(R));
    return;
  }
  if (isSelect) {
    try {
      LoadFromText(R);
    } catch (const Exception& e) {
      Dialogs().RawError(e.Message() + "\r\r" + ExtractErrorMessage(R));
    }
  }
}

}  // namespace carvina
