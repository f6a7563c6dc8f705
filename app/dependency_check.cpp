/*
 * Checks the components start-up needs, tries to install the missing ones and answers whether the
 * program may go on. test_component sorts each into present, unavailable for a stated cause, or
 * missing, and only the missing ones reach an installer. Progress lines go to a mutex-guarded
 * StartupStatus, which other threads can read meanwhile, and to an optional callback. The answer
 * is false when an installation fails, or when a required component is unavailable.
 */
#include "app/dependency_check.h"

#include <charconv>
#include <exception>

#include "app/startup_texts.h"

namespace quorix {

void StartupStatus::report(std::string text, std::string kind) {
  std::lock_guard lock(mutex_);
  // Copied here before the next line moves the text into the history; the other order would store
  // a moved-from string.
  text_ = text;
  history_.push_back(StatusEntry{std::move(text), std::move(kind)});
}

std::string StartupStatus::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::vector<StatusEntry> StartupStatus::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

std::string RuntimeComponent::label() const {
  return std::string(info.name) + " (" + std::string(info.description) + ")";
}

// The functions are left empty for the caller to fill in. As returned, a component has neither a
// version probe nor a test, and test_component counts it as present.
std::vector<RuntimeComponent> runtime_components() {
  std::vector<RuntimeComponent> components;
  for (const auto& info : REQUIRED_PACKAGES)
    components.push_back(RuntimeComponent{info, {}, {}, {}, {0, 0}, {}});
  return components;
}

// Reads the two leading numbers and ignores the rest: "1.14.2" gives (1, 14). "2", "1.", "v1.2", a
// negative number or one too large for int give nothing.
std::optional<std::pair<int, int>> parse_major_minor(std::string_view version) {
  auto number = [&](std::size_t& pos) -> std::optional<int> {
    int value = 0;
    auto [end, ec] = std::from_chars(version.data() + pos, version.data() + version.size(), value);
    if (ec != std::errc() || value < 0) return std::nullopt;
    pos = static_cast<std::size_t>(end - version.data());
    return value;
  };
  std::size_t pos = 0;
  auto major = number(pos);
  if (!major || pos >= version.size() || version[pos] != '.') return std::nullopt;
  ++pos;
  auto minor = number(pos);
  if (!minor) return std::nullopt;
  return std::pair{*major, *minor};
}

std::string manual_install_command(const std::vector<ComponentInfo>& missing) {
  std::string packages;
  for (const auto& info : missing) {
    // One component without a Debian package switches the whole answer to the script, since an apt
    // line would cover only part of the list.
    if (info.debian_package.empty()) return "scripts/install-deps.sh";
    packages += " ";
    packages += info.debian_package;
  }
  if (packages.empty()) return "scripts/install-deps.sh";
  return "sudo apt-get install" + packages;
}

namespace {

struct TestOutcome {
  bool present = false;
  std::string label;
  std::string cause;  // not empty: unavailable in this session, no installation can help
};

TestOutcome test_component(const RuntimeComponent& c) {
  TestOutcome outcome{false, c.label(), {}};
  try {
    if (c.installed_version) {
      auto installed = c.installed_version();
      // These early returns skip the question about a cause below, so a component that is not
      // installed, or whose version is unreadable or too high, counts as missing and goes to its
      // installer.
      if (!installed) return outcome;
      auto version = parse_major_minor(*installed);
      if (!version) return outcome;
      // The bound is the first version refused, and pairs compare number by number: with a bound
      // of (2, 0), 1.10 passes and 2.0 does not.
      if (*version >= c.version_bound) {
        outcome.label = incompatible_version_label(outcome.label, *installed);
        return outcome;
      }
      outcome.present = true;
      return outcome;
    }
    // Without a test the component counts as present.
    outcome.present = !c.test || c.test();
  } catch (...) {
    outcome.present = false;
  }
  if (!outcome.present && c.cause) {
    try {
      outcome.cause = c.cause();
    } catch (...) {
      // With no cause the component is treated as missing, so an installation is still attempted.
      outcome.cause.clear();
    }
  }
  return outcome;
}

}  // namespace

bool ensure_dependencies(StartupStatus& status, const StatusCallback& on_status,
                         const std::vector<RuntimeComponent>& components, const SleepFn& sleep_fn,
                         std::ostream& err, std::vector<ComponentInfo>* failed) {
  auto report = [&](const std::string& text, const std::string& kind = "info") {
    status.report(text, kind);
    if (on_status) {
      try {
        on_status(text, kind);
      } catch (...) {
        // A page that cannot show the line must not stop the check.
      }
    }
  };
  auto wait = [&](double seconds) {
    if (sleep_fn) sleep_fn(seconds);
  };
  if (failed) failed->clear();

  report(CHECK_STARTED_TEXT);
  wait(0.3);
  struct Missing {
    // Points into the caller's `components`, which outlives this list. The label is kept apart
    // because test_component may have replaced it with the incompatible-version text.
    const RuntimeComponent* component;
    std::string label;
  };
  std::vector<Missing> missing;
  std::vector<TestOutcome> unavailable;
  bool required_unavailable = false;
  for (const auto& c : components) {
    report(check_component_text(c.label()));
    auto outcome = test_component(c);
    if (!outcome.present && !outcome.cause.empty()) {
      // Read before the move below, and accumulated: one required component is enough to make the
      // final answer false, even if every installation succeeds.
      required_unavailable = required_unavailable || c.info.required;
      unavailable.push_back(std::move(outcome));
    } else if (!outcome.present) {
      missing.push_back(Missing{&c, outcome.label});
    }
    wait(0.15);
  }
  // What no installation can bring: said with its reason, the rest goes on without it.
  for (const TestOutcome& outcome : unavailable)
    report(component_unavailable_text(outcome.label, outcome.cause), "error");
  if (missing.empty()) {
    if (unavailable.empty()) {
      report(ALL_PRESENT_TEXT, "success");
    } else {
      report(some_unavailable_text(unavailable.size()));
    }
    wait(0.3);
    // Components that are unavailable but optional do not stop start-up.
    return !required_unavailable;
  }
  report(missing_count_text(missing.size()));
  wait(0.5);
  std::vector<std::string> failed_labels;
  for (const auto& m : missing) {
    report(installing_text(m.label));
    std::string error;
    // Stays false when the installer throws, so an exception is handled like a reported failure
    // and the loop goes on to the next component.
    bool ok = false;
    try {
      if (m.component->install) {
        ok = m.component->install(&error);
      } else {
        error = NO_INSTALLER_TEXT;
      }
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = UNKNOWN_ERROR_TEXT;
    }
    if (ok) {
      report(installed_text(m.label), "success");
      continue;
    }
    failed_labels.push_back(m.label);
    // Lists failed installations only; components unavailable in this session are not added.
    if (failed) failed->push_back(m.component->info);
    report(install_failed_text(m.label), "error");
    err << install_failed_detail_text(m.component->info.name, error) << "\n";
    err.flush();
  }
  if (!failed_labels.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < failed_labels.size(); ++i)
      joined += (i ? ", " : "") + failed_labels[i];
    report(installs_failed_text(joined), "error");
    wait(2.5);
    // A failed installation stops start-up whether or not the component is marked as required.
    return false;
  }
  report(ALL_INSTALLED_TEXT, "success");
  wait(0.4);
  return !required_unavailable;
}

}  // namespace quorix
