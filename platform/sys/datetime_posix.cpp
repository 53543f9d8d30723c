#include <sys/time.h>

#include <ctime>

#include "platform/sys/datetime.h"

namespace carvina {

TDateTime Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  std::tm tm;
  localtime_r(&secs, &tm);
  // A leap second shows as the last second of its minute.
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000));
}

}  // namespace carvina
