// Writes the demo database: the schema of the host's four tables and the
// generator's rows, through the Firebird components.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sys/errors.h"
#include "tools/seed/seed_data.h"

namespace carvina {

class TIBDatabase;

CARVINA_ERROR_CLASS(ESeedError, ECarvina)

// The DDL of the tables, in the order to run it; the constraints and
// indexes come in a second list, run after the rows are in (a bulk load
// is faster without them).
const std::vector<std::string>& SeedTableStatements();
const std::vector<std::string>& SeedIndexStatements();

// Creates the database file (page size 8192, DEFAULT CHARACTER SET
// WIN1252). An existing one is dropped first when replace is true;
// otherwise ESeedError says it exists.
void CreateSeedDatabase(const std::string& database, const std::string& user,
                        const std::string& password, bool replace);

struct TSeedCounts {
  long long Salespersons = 0, Routes = 0, Customers = 0, Orders = 0;
};

// Creates the tables on the connected database and fills them, committing
// every commitEvery rows. progress, when set, hears each commit (from the
// loading threads, one at a time). The two big tables are loaded by
// `workers` attachments of their own, opened with db's name and Params.
TSeedCounts FillSeedDatabase(TIBDatabase& db, const TSeedGenerator& gen, int commitEvery = 10000,
                             const std::function<void(const char* table, long long rows)>& progress = {},
                             int workers = 4);

}  // namespace carvina
