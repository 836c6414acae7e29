/*
 * Turns what a sweep's results depend on into a map of names to text, compares it with the one
 * stored in the output folder, and guards that folder with file locks. RecordSweep builds the map,
 * with files entered as digests; KeepRecord stores it or checks it against the stored one, and
 * Difference words each mismatch. SweepLock must be held before RemoveStaleTemporaries runs for
 * the same shard, because the temporary files of a live writer look just like abandoned ones.
 */
#include "simulator/sweep_folder.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "simulator/csv.h"
#include "simulator/sweep_summary.h"

namespace corvane::sim {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDigestPrefix = "sha256:";

// An unset option becomes empty text, which keeps it distinct from an explicit 0.
std::string Text(const std::optional<double>& value) { return value ? FormatReal(*value) : ""; }

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// The content is recorded rather than the path, so a renamed file with the same bytes still
// matches here. The prefix is how Difference recognises a digest.
std::string ContentOf(const std::optional<fs::path>& path) { return path ? kDigestPrefix + FileDigest(*path) : ""; }

// One difference between the folder's record and this sweep's, as the refusal names it.
std::string Difference(const std::string& name, const std::string& there, const std::string& here) {
    // Digests mean nothing to a reader, so a mismatch names the file instead of showing both
    // values. Either side may be empty, hence the test of both.
    if (there.starts_with(kDigestPrefix) || here.starts_with(kDigestPrefix)) {
        const std::string what = name == "fmu"               ? std::string("the FMU")
                                 : name.starts_with("file ") ? name.substr(5)
                                                             : "the file of " + name;
        if (there.empty()) return "the runs now read " + what;
        if (here.empty()) return "the runs no longer read " + what;
        return "the content of " + what + " differs";
    }
    auto shown = [](const std::string& value) { return value.empty() ? std::string("not given") : "'" + value + "'"; };
    return name + " was " + shown(there) + " and is " + shown(here);
}

// An open lock file, or -1 when another process holds the lock.
int Lock(const fs::path& path, int operation) {
    // O_CLOEXEC matters because a flock lasts until every copy of the descriptor is closed: a
    // program started from here would otherwise keep the lock alive. The file itself stays behind,
    // and its presence alone locks nothing.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) throw ToolError("cannot lock " + path.string() + ": " + std::strerror(errno));
    if (flock(descriptor, operation | LOCK_NB) == 0) return descriptor;
    // Saved first, since close may overwrite errno.
    const int error = errno;
    close(descriptor);
    if (error == EWOULDBLOCK) return -1;
    throw ToolError("cannot lock " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::string FileDigest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path.string());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw ToolError("cannot compute the digest of " + path.string());
    }
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and fails the stream, yet its gcount bytes still
        // count; an empty file adds none.
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so only the bad bit tells a read error apart.
    if (in.bad()) throw ToolError("cannot read " + path.string());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &size);
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        constexpr const char* kHex = "0123456789abcdef";
        // High half first: byte 0xaf gives 10 and 15, so "af". The 32 bytes of SHA-256 make 64
        // digits.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

SweepRecord RecordSweep(const fs::path& fmu, const SimulationOptions& common, const std::set<fs::path>& files) {
    // A solver absent from this map makes at() throw, so a new one needs an entry here.
    static const std::map<Solver, std::string> solvers{
        {Solver::Bdf, "bdf"}, {Solver::Adams, "adams"}, {Solver::Euler, "euler"}};
    SweepRecord record{
        {"fmu", kDigestPrefix + FileDigest(fmu)},
        {"--interface", common.interface},
        {"--start", Text(common.startTime)},
        {"--stop", Text(common.stopTime)},
        {"--output-interval", Text(common.outputInterval)},
        {"--tolerance", Text(common.tolerance)},
        {"--solver", solvers.at(common.solver)},
        {"--step", Text(common.step)},
        {"--set", Joined(common.settings, " ")},
        {"--variables", Joined(common.variables, ",")},
        {"--input", ContentOf(common.inputFile)},
        {"--load-state", ContentOf(common.loadState)},
    };
    for (const auto& file : files) record.emplace("file " + file.string(), kDigestPrefix + FileDigest(file));
    return record;
}

fs::path RecordPath(const fs::path& folder) { return folder / "sweep.json"; }

void KeepRecord(const fs::path& folder, const SweepRecord& record) {
    const fs::path path = RecordPath(folder);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        WriteFileAtomically(path, nlohmann::json(record).dump(2) + "\n");
        return;
    }
    SweepRecord kept;
    try {
        kept = nlohmann::json::parse(in).get<SweepRecord>();
    } catch (const std::exception&) {
        throw ToolError(path.string() + " is not the record of a sweep; choose another --output-dir");
    }
    // The union of both sides' names, so that an entry found on only one side is compared too.
    std::set<std::string> names;
    for (const auto& [name, value] : kept) names.insert(name);
    for (const auto& [name, value] : record) names.insert(name);
    std::vector<std::string> differences;
    for (const auto& name : names) {
        const auto there = kept.find(name);
        const auto here = record.find(name);
        // A missing entry counts as empty, so an option that is recorded as not given matches a
        // record that lacks its name.
        const std::string old = there == kept.end() ? "" : there->second;
        const std::string now = here == record.end() ? "" : here->second;
        if (old != now) differences.push_back(Difference(name, old, now));
    }
    if (!differences.empty()) {
        throw ToolError(folder.string() + " holds the runs of another sweep: " + Joined(differences, "; ") +
                        "; resume it with the same FMU and options, or choose another --output-dir");
    }
}

SweepLock::SweepLock(const fs::path& folder, const Shard& shard) {
    // Shared locks coexist, so shards run side by side, while the exclusive lock of a whole sweep
    // conflicts with any other holder.
    folderLock_ = Lock(folder / ".sweep.lock", shard.count == 0 ? LOCK_EX : LOCK_SH);
    if (folderLock_ < 0) {
        throw ToolError("another sweep is still running in " + folder.string() +
                        "; wait for it to end or choose another --output-dir");
    }
    if (shard.count == 0) return;
    const std::string name = std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
    shardLock_ = Lock(folder / (".shard-" + name + ".lock"), LOCK_EX);
    if (shardLock_ < 0) {
        // The destructor does not run when the constructor throws, so the folder lock is released
        // here.
        close(folderLock_);
        throw ToolError("shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count) +
                        " is already running in " + folder.string());
    }
}

SweepLock::~SweepLock() {
    if (shardLock_ >= 0) close(shardLock_);
    close(folderLock_);
}

void RemoveTemporaries(const fs::path& folder, const std::function<bool(const std::string& name)>& whose) {
    // The group captures the final name: ".run-7.csv.tmp-Ab12Cd" gives "run-7.csv".
    static const std::regex temporary(R"(\.(.+)\.tmp-[A-Za-z0-9]{6})");
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        std::smatch match;
        if (std::regex_match(name, match, temporary) && whose(match[1].str())) fs::remove(item.path(), error);
    }
}

void RemoveStaleTemporaries(const fs::path& folder, const Shard& shard) {
    static const std::regex runFile(R"(run-(\d+)\.csv)");
    const std::string summary = SummaryPath(folder, shard.index, shard.count).filename().string();
    RemoveTemporaries(folder, [&](const std::string& name) {
        // Temporaries of other shards must stay, as those shards may be writing them now. For
        // shard 1/4, run 6 is its own, since (6 - 1) % 4 = 1, and run 7 is not.
        if (shard.count == 0 || name == summary) return true;
        std::smatch match;
        if (!std::regex_match(name, match, runFile)) return false;
        std::size_t run = 0;
        const std::string digits = match[1].str();
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), run);
        // Digits too large for size_t fail to parse, and run 0 would wrap around in has(); both
        // are left alone.
        return parsed.ec == std::errc() && run > 0 && shard.has(run);
    });
}

}  // namespace corvane::sim
