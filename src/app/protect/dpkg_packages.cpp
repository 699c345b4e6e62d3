#include "src/app/protect/dpkg_packages.h"

#include <deque>
#include <unordered_map>

namespace vorq::app {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (Blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "libc6 (>= 2.36), libtinfo6 | libncurses6:any" -> libc6, libtinfo6, libncurses6.
void AppendNames(std::string_view field, std::vector<std::string>& names) {
  while (!field.empty()) {
    const size_t end = field.find_first_of(",|");
    const std::string_view item = Trim(field.substr(0, end));
    const std::string_view name = item.substr(0, item.find_first_of(" \t(:[<"));
    if (!name.empty()) names.emplace_back(name);
    if (end == field.npos) break;
    field.remove_prefix(end + 1);
  }
}

// The fields of one stanza that decide what the package is and needs.
struct Stanza {
  DpkgPackage package;
  std::string state;  // the third word of Status
  std::string depends, pre_depends, provides;
  std::string essential, priority, protected_;

  bool Present() const {
    return !package.name.empty() && !state.empty() && state != "not-installed" && state != "config-files";
  }

  DpkgPackage Finish() {
    if (essential == "yes") {
      package.mark = "essential";
    } else if (priority == "required" || priority == "important") {
      package.mark = priority;
    } else if (protected_ == "yes") {
      package.mark = "protected";
    }
    AppendNames(pre_depends, package.needs);
    AppendNames(depends, package.needs);
    AppendNames(provides, package.provides);
    return std::move(package);
  }
};

}  // namespace

std::vector<DpkgPackage> ParseDpkgStatus(std::string_view status) {
  std::vector<DpkgPackage> packages;
  Stanza stanza;
  std::string* field = nullptr;  // the one a continuation line goes on with
  const auto end_stanza = [&] {
    if (stanza.Present()) packages.push_back(stanza.Finish());
    stanza = Stanza();
    field = nullptr;
  };
  while (!status.empty()) {
    const size_t newline = status.find('\n');
    std::string_view line = status.substr(0, newline);
    status.remove_prefix(newline == status.npos ? status.size() : newline + 1);
    if (Trim(line).empty()) {
      end_stanza();
      continue;
    }
    if (Blank(line.front())) {
      if (field) (*field += ' ') += Trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    field = nullptr;
    if (colon == line.npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string value(Trim(line.substr(colon + 1)));
    if (key == "Package") {
      stanza.package.name = value;
    } else if (key == "Architecture") {
      stanza.package.arch = value;
    } else if (key == "Status") {
      const size_t last = value.rfind(' ');
      stanza.state = last == value.npos ? value : value.substr(last + 1);
    } else if (key == "Essential") {
      stanza.essential = value;
    } else if (key == "Priority") {
      stanza.priority = value;
    } else if (key == "Protected") {
      stanza.protected_ = value;
    } else if (key == "Depends") {
      field = &(stanza.depends = value);
    } else if (key == "Pre-Depends") {
      field = &(stanza.pre_depends = value);
    } else if (key == "Provides") {
      field = &(stanza.provides = value);
    }
  }
  end_stanza();
  return packages;
}

std::vector<NeededPackage> NeededPackages(const std::vector<DpkgPackage>& packages, std::string_view own) {
  // A name stands for every package of that name (each architecture) and every package
  // that provides it.
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < packages.size(); ++i) {
    by_name[packages[i].name].push_back(i);
    for (const std::string& virtual_name : packages[i].provides) by_name[virtual_name].push_back(i);
  }
  std::vector<NeededPackage> needed;
  std::vector<bool> taken(packages.size(), false);
  std::deque<size_t> queue;  // indices into `needed` whose needs are still to follow
  const auto take = [&](size_t i, std::string why) {
    if (taken[i]) return;
    taken[i] = true;
    needed.push_back({&packages[i], std::move(why)});
    queue.push_back(needed.size() - 1);
  };
  for (size_t i = 0; i < packages.size(); ++i) {
    const DpkgPackage& p = packages[i];
    if (!p.mark.empty()) take(i, "the " + p.mark + " package " + p.name);
  }
  if (const auto found = by_name.find(own); found != by_name.end()) {
    for (const size_t i : found->second) {
      if (packages[i].name == own) take(i, "the agent's own package " + packages[i].name);
    }
  }
  while (!queue.empty()) {
    // Copied out: `take` grows `needed`.
    const DpkgPackage* dependent = needed[queue.front()].package;
    const std::string& why = needed[queue.front()].why;
    // Named by its short form: "the essential package dpkg" or "the package libc6".
    const std::string dependent_text = why.substr(0, why.find(','));
    queue.pop_front();
    for (const std::string& name : dependent->needs) {
      const auto found = by_name.find(name);
      if (found == by_name.end()) continue;
      for (const size_t i : found->second) {
        take(i, "the package " + packages[i].name + ", which " + dependent_text + " needs");
      }
    }
  }
  return needed;
}

}  // namespace vorq::app
