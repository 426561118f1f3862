// glim-make-package --folder DIR --out PACKAGE.zip --manifest MANIFEST.json
//                   --version TEXT --build N --url URL
//                   [--platform windows] [--min-os TEXT] [--notes TEXT] [--critical]
// Packs DIR (which must hold glimmet.exe at its top) into an update package and writes the
// manifest describing it, ready for glim-sign-manifest. Entries are sorted and carry a
// fixed date, so the same folder always gives the same package.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zip_writer.hpp"
#include "core/sha256.hpp"
#include "tool_io.hpp"

namespace fs = std::filesystem;

namespace {

// Every argument error ends here with exit status 2, which keeps it apart from status 1 used for
// failures while reading, packing or writing.
int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s --folder DIR --out PACKAGE.zip --manifest MANIFEST.json --version TEXT "
               "--build N --url URL [--platform windows] [--min-os TEXT] [--notes TEXT] "
               "[--critical]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform starts as "windows", so the manifest always names one; a later --platform
  // replaces it.
  std::map<std::string, std::string> opt{{"--platform", "windows"}};
  bool critical = false;
  // Any word starting with -- other than --critical takes the next argument as its value, even if
  // that value itself starts with --; a repeated option keeps its last value, and a bare word or a
  // final option with no value gives the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--critical") {
      critical = true;
    } else if (arg.starts_with("--") && i + 1 < argc) {
      opt[arg] = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  for (const char* required :
       {"--folder", "--out", "--manifest", "--version", "--build", "--url"}) {
    if (!opt.contains(required)) return usage(argv[0]);
  }
  uint64_t build = 0;
  try {
    // std::stoull throws on text with no leading digits and on overflow, both turned into usage;
    // digits followed by other text, such as "12x", give 12.
    build = std::stoull(opt["--build"]);
  } catch (const std::exception&) {
    return usage(argv[0]);
  }

  const fs::path folder = opt["--folder"];
  // Checked before anything is written, so a wrong folder leaves no package behind.
  if (!fs::is_regular_file(folder / "glimmet.exe")) {
    std::fprintf(stderr, "%s: no glimmet.exe at the top of the folder\n", folder.c_str());
    return 1;
  }
  std::vector<fs::path> items;
  // Only directories and regular files are packed; other kinds of entries are skipped.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory() || entry.is_regular_file()) items.push_back(entry.path());
  }
  // Sorting full paths fixes the entry order whatever order the directory walk returns, and puts
  // each directory before its contents.
  std::sort(items.begin(), items.end());

  glim::ZipWriter writer;
  for (const fs::path& item : items) {
    // Zip entry names use forward slashes, relative to the folder; directories get a trailing
    // slash.
    const std::string name = fs::relative(item, folder).generic_string();
    if (fs::is_directory(item)) {
      writer.add_directory(name + "/");
      continue;
    }
    const auto data = glim::tools::read_whole_file(item);
    if (!data) {
      std::perror(item.c_str());
      return 1;
    }
    writer.add_file(name, *data, glim::ZipMethod::Deflate);
  }
  // The hash and size below are taken from these exact bytes, so the manifest matches the written
  // file.
  const std::string package = writer.finish();
  if (!glim::tools::write_whole_file(opt["--out"], package)) {
    std::perror(opt["--out"].c_str());
    return 1;
  }

  nlohmann::ordered_json manifest;
  manifest["v"] = 1;
  manifest["platform"] = opt["--platform"];
  manifest["version"] = opt["--version"];
  manifest["build"] = build;
  manifest["url"] = opt["--url"];
  manifest["sha256"] = glim::to_hex(glim::sha256(package));
  manifest["size"] = package.size();
  // minOS appears only when given, while notes is always present, empty if not given.
  if (opt.contains("--min-os")) manifest["minOS"] = opt["--min-os"];
  manifest["notes"] = opt.contains("--notes") ? opt["--notes"] : "";
  manifest["critical"] = critical;
  if (!glim::tools::write_whole_file(opt["--manifest"], manifest.dump(2) + "\n")) {
    std::perror(opt["--manifest"].c_str());
    return 1;
  }
  // The entry count includes directories.
  std::printf("%s: %zu bytes, %zu entries\n", opt["--out"].c_str(), package.size(), items.size());
  return 0;
}
