#include "files/file_names.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/os_files.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kFileNames;

namespace {

bool IsRefusedByte(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Glob match of one component: "*" any run, "?" any one byte.
bool Glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void SplitPart(std::string_view part, std::string_view* base,
               std::string_view* ext) {
  std::size_t point = part.find('.');
  *base = part.substr(0, point);
  *ext = point == std::string_view::npos ? std::string_view()
                                         : part.substr(point + 1);
}

// Whether host directory `dir` is the root directory (a directory that
// cannot be examined counts as none: the lookup that follows reports it).
bool IsRootDirectory(const std::string& dir) {
  struct stat here, root;
  return os::Stat(dir.c_str(), &here) == 0 && os::Stat("/", &root) == 0 &&
         here.st_dev == root.st_dev && here.st_ino == root.st_ino;
}

}  // namespace

Text NormalName::Joined() const {
  Text joined = absolute ? "\\" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\\';
    joined += parts[i];
  }
  return joined;
}

std::optional<Text> NormalizePart(std::string_view part, bool allow_pattern) {
  if (part.empty() || part.front() == '.') return std::nullopt;
  Text upper = UpperCase(part);
  for (unsigned char c : upper) {
    if (IsRefusedByte(c)) return std::nullopt;
    if ((c == '*' || c == '?') && !allow_pattern) return std::nullopt;
  }
  std::size_t point = upper.find('.');
  Text base = upper.substr(0, point);
  Text ext;
  if (point != std::string::npos) {
    ext = upper.substr(point + 1);
    if (ext.find('.') != std::string::npos) return std::nullopt;
  }
  if (base.size() > 8) {
    // The ninth character on is the extension, with an implied point; a
    // written point after it would be a second one.
    if (point != std::string::npos) return std::nullopt;
    ext = base.substr(8);
    base.resize(8);
  }
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base : base + "." + ext;
}

NormalName NormalizeName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) Fail(kFailArea, kBadFileNameOrNumber);
  bool drive = false;
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    drive = true;
    name.remove_prefix(2);
    if (name.empty()) Fail(kFailArea, kDeviceUnavailable);
  }
  NormalName result;
  if (IsSeparator(name.front())) {
    result.absolute = true;
    name.remove_prefix(1);
  }
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      raw.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  // ".." removes the directory before it; only a relative name may climb
  // above where it starts (to the current directory's parent).
  std::size_t climbs = 0;  // leading ".." parts kept in result.parts
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string_view part = raw[i];
    const bool last = i + 1 == raw.size();
    if (part == "." || part == "..") {
      if (part == "..") {
        if (result.parts.size() > climbs) {
          result.parts.pop_back();
        } else if (result.absolute) {
          Fail(kFailArea, kBadFileName);
        } else {
          result.parts.emplace_back("..");
          ++climbs;
        }
      }
      // A name that ends in "." or ".." names the directory reached, which
      // is a directory named as a file when it is opened, and matches
      // nothing when deleted.
      if (last) result.parts.emplace_back(kDirectoryItself);
      continue;
    }
    std::optional<Text> normal = NormalizePart(part, last);
    if (!normal) Fail(kFailArea, kBadFileName);
    if (normal->find_first_of("*?") != Text::npos) result.pattern = true;
    result.parts.push_back(std::move(*normal));
  }
  if (drive) Fail(kFailArea, kDeviceUnavailable);
  return result;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  SplitPart(pattern, &pattern_base, &pattern_ext);
  SplitPart(name, &name_base, &name_ext);
  return Glob(pattern_base, name_base) && Glob(pattern_ext, name_ext);
}

std::string JoinHostPath(const std::string& dir, std::string_view entry) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::optional<Text> DosNameOfEntry(std::string_view entry) {
  std::optional<Text> normal = NormalizePart(entry, false);
  if (!normal || *normal != UpperCase(entry)) return std::nullopt;
  return normal;
}

namespace {

// The one listing of a host directory: `visit` sees each entry name in
// turn until it returns false. A listing error fails with
// FailureForErrno(error, action), raised in `area`.
void ScanDirectory(const std::string& dir, FileAction action,
                   const std::function<bool(const std::string&)>& visit,
                   FailArea area) {
  int error = 0;
  DIR* handle = os::OpenDir(dir.c_str(), &error);
  if (handle == nullptr) Fail(area, FailureForErrno(error, action));
  std::string entry;
  bool more = true;
  while (more && os::ReadDir(handle, &entry, &error)) more = visit(entry);
  os::CloseDir(handle);
  if (error != 0) Fail(area, FailureForErrno(error, action));
}

}  // namespace

std::vector<std::string> MatchingEntries(
    int dir, const std::function<bool(std::string_view entry)>& matches) {
  std::vector<std::string> found;
  int error = 0;
  DIR* listing = os::OpenDirAt(dir, &error);
  if (listing == nullptr) return found;
  std::string entry;
  while (os::ReadDir(listing, &entry, &error)) {
    if (matches(entry)) found.push_back(entry);
  }
  os::CloseDir(listing);
  return found;
}

std::optional<std::string> FindHostEntry(const std::string& dir,
                                         std::string_view part,
                                         FileAction action) {
  if (part == kDirectoryItself) return std::string(kDirectoryItself);
  std::optional<std::string> exact;
  std::optional<std::string> best;
  ScanDirectory(
      dir, action,
      [&](const std::string& entry) {
        if (entry == part) {
          exact = entry;
          return false;
        }
        if (best && entry >= *best) return true;
        std::optional<Text> normal = DosNameOfEntry(entry);
        if (normal && *normal == part) best = entry;
        return true;
      },
      kFailArea);
  return exact ? exact : best;
}

std::vector<HostEntry> FindHostEntries(const std::string& dir,
                                       std::string_view part, bool pattern,
                                       FileAction action, FailArea area) {
  std::vector<HostEntry> found;
  ScanDirectory(
      dir, action,
      [&](const std::string& entry) {
        std::optional<Text> normal = DosNameOfEntry(entry);
        if (normal &&
            (pattern ? MatchesPattern(part, *normal) : *normal == part)) {
          found.push_back({entry, std::move(*normal)});
        }
        return true;
      },
      area);
  return found;
}

std::string FindHostDirectory(const NormalName& name, FileAction action) {
  // A missing directory is "Path not found" when opening; a deletion simply
  // finds nothing to delete.
  const int missing =
      action == FileAction::kDelete ? kFileNotFound : kPathNotFound;
  std::string dir = name.absolute ? "/" : ".";
  for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const Text& part = name.parts[i];
    if (part == "..") {
      // The host keeps a ".." at the root where it is, so the name would
      // quietly reach a file of the root: it climbs above the top, as a
      // ".." does that follows the root in an absolute name.
      if (IsRootDirectory(dir)) Fail(kFailArea, kBadFileName);
      dir = JoinHostPath(dir, "..");
      continue;
    }
    std::optional<std::string> entry = FindHostEntry(dir, part, action);
    if (!entry) Fail(kFailArea, missing);
    std::string path = JoinHostPath(dir, *entry);
    struct stat info;
    int rc = os::Stat(path.c_str(), &info);
    if (rc < 0 && rc != -ENOENT) Fail(kFailArea, FailureForErrno(-rc, action));
    if (rc < 0 || !S_ISDIR(info.st_mode)) Fail(kFailArea, missing);
    dir = std::move(path);
  }
  return dir;
}

}  // namespace jumb
