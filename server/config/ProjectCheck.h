#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace opckvrn {

// One thing that keeps a project file from loading cleanly.
struct ProjectProblem {
    std::uint64_t line = 0; // 1-based; 0 for the file as a whole
    QString text;           // English, for the command line
    // The load would not give the project the file describes (refused, stopped short, or cut
    // at the tag capacity): a reload keeps the running project instead.
    bool refuses = false;
};

// Why a device address cannot be reached as written; empty when it can. The engine's own URL
// rules live in a layer above this one, so the caller supplies them.
using AddressCheck = std::function<QString(const QString& address)>;

// Every problem of a project file, in line order, each once: what the load refuses or reports
// (unreadable or oversized file, missing or unreadable counts and keys, unknown type codes,
// names used twice, variables beyond the tag capacity) and addresses `checkAddress` refuses.
// Reads with the loader's own reader; touches nothing else.
std::vector<ProjectProblem> checkProjectBytes(std::string_view bytes,
                                              const AddressCheck& checkAddress = {});
// The same for the file at `path`; a missing file is a problem here.
std::vector<ProjectProblem> checkProjectFile(const QString& path,
                                             const AddressCheck& checkAddress = {});

} // namespace opckvrn
