#include "files/run_files.h"

namespace jumb {

RunFiles& TheRunFiles() {
  static RunFiles* const files = new RunFiles;
  return *files;
}

}  // namespace jumb
