// Errors travel as exceptions. Each one carries the class name the platform
// would give it (the error log records it as "Tipo de Erro") and its message,
// Windows-1252 bytes like every text of the module.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace carvina {

class Exception : public std::exception {
 public:
  Exception(std::string className, std::string message)
      : className_(std::move(className)), message_(std::move(message)) {}
  const std::string& ClassName() const noexcept { return className_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string className_;
  std::string message_;
};

#define CARVINA_ERROR_CLASS(Name, Base)                                   \
  class Name : public Base {                                              \
   public:                                                                \
    explicit Name(std::string message) : Base(#Name, std::move(message)) {} \
                                                                          \
   protected:                                                             \
    Name(std::string className, std::string message)                      \
        : Base(std::move(className), std::move(message)) {}               \
  };

// Base of the errors that have a class of their own below.
class ECarvina : public Exception {
 public:
  using Exception::Exception;
};

CARVINA_ERROR_CLASS(EDatabaseError, ECarvina)     // datasets, fields, packets
CARVINA_ERROR_CLASS(EConvertError, ECarvina)      // text to number or date
CARVINA_ERROR_CLASS(EListError, ECarvina)         // list index out of range
CARVINA_ERROR_CLASS(EVariantError, ECarvina)      // null or mismatched variant
CARVINA_ERROR_CLASS(EInOutError, ECarvina)        // file reads and writes
CARVINA_ERROR_CLASS(EFOpenError, ECarvina)        // a file that cannot be opened
CARVINA_ERROR_CLASS(EFCreateError, ECarvina)      // a file that cannot be created
CARVINA_ERROR_CLASS(EZDecompressionError, ECarvina)  // zlib inflation
CARVINA_ERROR_CLASS(EIdException, ECarvina)       // HTTP transport failure
CARVINA_ERROR_CLASS(EIdHTTPProtocolException, EIdException)  // HTTP status
CARVINA_ERROR_CLASS(EDllLoadError, ECarvina)      // a library that is not there

// The silent abort: stops an operation without telling the user. The
// unhandled-error hook drops it.
CARVINA_ERROR_CLASS(EAbort, ECarvina)

// An operation that cannot be done in the state things are in.
CARVINA_ERROR_CLASS(EInvalidOperation, ECarvina)

// Firebird errors keep the server's codes so callers can react without
// parsing text.
class EIBError : public ECarvina {
 public:
  EIBError(std::string message, long sqlCode = 0, long gdsCode = 0)
      : ECarvina("EIBError", std::move(message)), sqlCode_(sqlCode), gdsCode_(gdsCode) {}
  long SQLCode() const noexcept { return sqlCode_; }
  long IBErrorCode() const noexcept { return gdsCode_; }

 protected:
  EIBError(std::string className, std::string message, long sqlCode, long gdsCode)
      : ECarvina(std::move(className), std::move(message)), sqlCode_(sqlCode), gdsCode_(gdsCode) {}

 private:
  long sqlCode_;
  long gdsCode_;
};

class EIBInterBaseError : public EIBError {
 public:
  EIBInterBaseError(std::string message, long sqlCode = 0, long gdsCode = 0)
      : EIBError("EIBInterBaseError", std::move(message), sqlCode, gdsCode) {}
};

class EIBClientError : public EIBError {
 public:
  explicit EIBClientError(std::string message)
      : EIBError("EIBClientError", std::move(message), 0, 0) {}
};

}  // namespace carvina
