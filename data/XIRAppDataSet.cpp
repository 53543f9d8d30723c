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

// An XML packet's text that reaches its closing tag: bytes that did not
// load for another reason than a cut.
bool EndsAsXmlPacket(const std::string& text) {
  static const std::string close = "</DATAPACKET>";
  size_t end = text.find_last_not_of(" \t\r\n");
  return end != std::string::npos && end + 1 >= close.size() &&
         text.compare(end + 1 - close.size(), close.size(), close) == 0;
}

}  // namespace

std::string TXIRAppDataSet::ShownText(const std::string& text) {
  if (text.size() <= kMaxShownText) return text;
  // "…" is one byte in Windows-1252.
  return text.substr(0, kMaxShownText) + "\x85";
}

TXIRAppDataSet::TXIRAppDataSet(TComponent* owner)
    : TClientDataSet(owner), http_(std::make_unique<TIdHTTP>()) {}

TXIRAppDataSet::~TXIRAppDataSet() = default;

void TXIRAppDataSet::ApplyProxySettings() {
  THttpProxyParams& pp = http_->ProxyParams();
  pp.Clear();
  if (props_.UseProxy) {
    pp.ProxyServer = props_.ProxyHost;
    pp.ProxyPort = props_.ProxyPort;
    pp.BasicAuthentication = false;
    // Without a user name the password is not handed over either.
    if (!props_.ProxyUser.empty()) {
      pp.BasicAuthentication = true;
      pp.ProxyUsername = props_.ProxyUser;
      pp.ProxyPassword = props_.ProxyPass;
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
  // Value texts written in are never searched again.
  TWrittenText it{std::move(t), {}};
  it.written.assign(it.text.size(), '0');
  for (int i = 0; i < params.Count(); ++i) {
    const TParam& p = params[i];
    ReplaceWholeWord(it, ":" + p.Name(), ParamValueText(p), rfReplaceAll | rfIgnoreCase,
                     ParamDelimiters());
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
  const std::string url = props_.URL + "/" + props_.WebServer + "/sql";

  if (props_.Compressed && isSelect) {
    lines[0] = "z=true";
    TMemoryStream inflated;
    {
      TMemoryStream reply;
      http_->Post(url, lines, reply);
      reply.SetPosition(0);
      try {
        DecompressStream(reply, inflated, http_->MaxReplyBytes());
      } catch (const Exception&) {
        // A zlib stream that does not read to its end, in a reply whose end
        // the client could not see: the server cut it.
        if (!http_->ReplyEndSeen()) throw http_->IncompleteReplyError();
        throw;
      }
    }  // the compressed bytes are not needed for the load
    LoadFromStream(inflated);
    return;
  }

  lines[0] = "z=false";
  std::string R = http_->Post(url, lines);
  wait.reset();
  if (R.find(xirpage::kTitle) != std::string::npos) {
    Dialogs().RawError(ShownText(ExtractErrorMessage(R)));
    return;
  }
  if (isSelect) {
    try {
      LoadFromText(R);
    } catch (const Exception& e) {
      if (!http_->ReplyEndSeen() && !EndsAsXmlPacket(R)) throw http_->IncompleteReplyError();
      Dialogs().RawError(ShownText(e.Message()) + "\r\r" + ShownText(ExtractErrorMessage(R)));
    }
  }
}

}  // namespace carvina
