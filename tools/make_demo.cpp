// make_demo OUTDIR [WORDLIST]: writes the sample game into OUTDIR (which must
// exist) with the program's own code. WORDLIST defaults to demo_words.txt
// beside this source file. Regenerate demo/ with
//   build/make_demo demo
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "demo_game.h"
#include "ops/random_source.h"
#include "shared/failure.h"

namespace {

std::string DefaultWordList() {
  std::string here = __FILE__;
  std::size_t slash = here.find_last_of('/');
  return (slash == std::string::npos ? std::string(".")
                                     : here.substr(0, slash)) +
         "/demo_words.txt";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: make_demo OUTDIR [WORDLIST]\n";
    return 2;
  }
  const std::string list_name = argc == 3 ? argv[2] : DefaultWordList();
  std::ifstream list_file(list_name, std::ios::binary);
  if (!list_file) {
    std::cerr << "make_demo: cannot read " << list_name << "\n";
    return 1;
  }
  std::ostringstream list;
  list << list_file.rdbuf();
  try {
    const std::vector<jumb::Text> words = jumb::DemoWords(list.str());
    if (chdir(argv[1]) != 0) {
      std::perror(argv[1]);
      return 1;
    }
    // A fresh run's random source: the same scrambles the program itself
    // would produce for these words typed first in a run.
    jumb::RandomSource draws;
    jumb::WriteDemoGame(words, draws);
    std::cout << "make_demo: " << words.size() << " words written to "
              << argv[1] << "\n";
  } catch (const std::invalid_argument& e) {
    std::cerr << "make_demo: " << list_name << ": " << e.what() << "\n";
    return 1;
  } catch (const jumb::Failure& failure) {
    std::cerr << "make_demo: " << jumb::MessageText(failure.number) << "\n";
    return 1;
  }
  return 0;
}
