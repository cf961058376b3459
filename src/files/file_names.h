// File names: the 8.3 rules by which a name is normalized, patterns, and the
// case-insensitive lookup that finds a normalized name on a host whose names
// distinguish case.
#ifndef JUMB_FILES_FILE_NAMES_H_
#define JUMB_FILES_FILE_NAMES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/errno_map.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {

// The last part of a name that ends in "." or "..": the directory reached
// itself, so that opening it finds a directory and deleting it matches no
// file.
inline constexpr std::string_view kDirectoryItself = ".";

// A name after normalization: directory parts then the file part, each in
// upper case as BASE or BASE.EXT ("." parts dropped, ".." parts resolved
// where they follow a directory; leading ".." parts of a relative name
// stay; a last part "." or ".." leaves kDirectoryItself as the file part).
struct NormalName {
  bool absolute = false;
  std::vector<Text> parts;  // never empty
  bool pattern = false;     // the last part holds "*" or "?"

  // The whole name, parts joined by "\" (with a leading "\" when
  // absolute); equal names name the same file.
  Text Joined() const;
};

// Normalizes `name`. Fails with 52 for an empty name (trailing blanks do not
// count), 64 when a rule is broken (also for "*" or "?" in a directory
// part), 68 for a drive prefix such as "C:" (this host has no drives).
// Patterns are allowed in the last part; callers that open refuse them.
NormalName NormalizeName(std::string_view name);

// The normal form of one part (letters upper-cased, 8.3 rules applied), or
// nothing when the part cannot be a file name. `allow_pattern` lets "*" and
// "?" through. Used on directory entries, so a host name that is no DOS
// name (a hidden ".x" name, one with two points...) never matches.
std::optional<Text> NormalizePart(std::string_view part, bool allow_pattern);

// The DOS name a directory entry stands for: its upper-case form when that
// is already a normal part, else nothing. A host name that only shortens to a
// DOS name (JUMBLIX.DATX, a base of nine letters) is another file, never the
// one a game file name means, so it is neither opened nor deleted for it.
std::optional<Text> DosNameOfEntry(std::string_view entry);

// Whether normalized part `name` matches normalized pattern part `pattern`:
// base and extension are matched separately, "*" matching any run and "?"
// any one character.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The host directory holding the last part of `name`: each directory part
// is looked up case-insensitively from the current (or root) directory.
// A missing directory (or a file where a directory should be) fails with 53
// for kDelete and 76 otherwise; a ".." that would climb above the root
// directory fails with 64; listing errors as FailureForErrno().
std::string FindHostDirectory(const NormalName& name, FileAction action);

// The entry of host directory `dir` whose normal form is `part`: an entry
// spelled exactly so first, otherwise the smallest host name among the
// matching entries; kDirectoryItself is `dir` itself. Nothing when none
// matches. A listing error fails with
// FailureForErrno(error, action).
std::optional<std::string> FindHostEntry(const std::string& dir,
                                         std::string_view part,
                                         FileAction action);

// An entry of a host directory and the DOS name it stands for.
struct HostEntry {
  std::string entry;
  Text normal;
};

// Every entry of host directory `dir` that stands for DOS name `part`, or,
// when `pattern`, whose DOS name MatchesPattern(part, ...), in listing
// order. Hidden names and names that are no DOS name never match. A listing
// error fails with FailureForErrno(error, action), raised in the caller's
// `area` (so that it shows the location of the step that lists).
std::vector<HostEntry> FindHostEntries(const std::string& dir,
                                       std::string_view part, bool pattern,
                                       FileAction action, FailArea area);

// The entries of open directory `dir` (any descriptor of it) that
// `matches`, in listing order; on a listing error those listed so far.
// Never fails: for the clean-ups, which give up quietly.
std::vector<std::string> MatchingEntries(
    int dir, const std::function<bool(std::string_view entry)>& matches);

// `dir` joined with `entry` by "/".
std::string JoinHostPath(const std::string& dir, std::string_view entry);

}  // namespace jumb

#endif  // JUMB_FILES_FILE_NAMES_H_
