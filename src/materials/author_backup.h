// The author backup: before the framework store writes, the tables that hold
// what the author made (saved materials, own motifs, links, web clues, chosen
// chronicle candidates and frameworks) are copied into a database file of
// their own in the folder "备份" beside "materials.db". What came with
// material packs is not copied.
//
// A finished backup is "materials-<ns>.db", ns being its start time in
// nanoseconds since 1970 written with 20 digits, zero-padded, so that name
// order is time order; while it is written it is "materials-<ns>.pending".
// After a backup the folder holds it and the two newest earlier ones; a
// ".pending" file is never left behind knowingly: a failed backup removes
// its own, and the next backup clears any left by a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "materials/materials_db.h"

namespace quillstead::materials {

inline constexpr const char* kAuthorTables[] = {
    "saved",           "motifs_user",          "links",
    "clues",           "chronicle_candidates", "frameworks",
    "framework_nodes", "framework_evidence",   "framework_maps",
};

std::filesystem::path author_backup_folder(const MaterialsDb& store);

// "materials-" + ns in 20 digits + extension (".db" or ".pending").
std::string author_backup_name(std::int64_t ns, std::string_view extension);

// The finished backups in the folder, newest first: regular files (no folders
// or links) named "materials-….db". Names with a number are ordered by it, so
// the shorter names of an earlier version sort right as well.
std::expected<std::vector<std::filesystem::path>, AppError> list_author_backups(
    const std::filesystem::path& folder);

// Writes one backup through a connection of its own to the store's file, so
// the caller need not hold the store's lock meanwhile (the spend meter keeps
// booking); backups of one process run one at a time. `now_ns` is the clock
// (empty: the system clock).
std::expected<std::filesystem::path, AppError> backup_author_tables(
    const MaterialsDb& store, const std::function<std::int64_t()>& now_ns = {});

}  // namespace quillstead::materials
