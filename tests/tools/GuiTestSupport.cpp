#include "GuiTestSupport.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "ResultView.h"

namespace kxtest {

namespace {
constexpr int kDisplayAttempts = 50;
constexpr gulong kDisplayRetryMicroseconds = 100000;
}  // namespace

bool InitToolkit() {
  for (int attempt = 1; attempt <= kDisplayAttempts; ++attempt) {
    if (gtk_init_check(nullptr, nullptr)) return true;
    std::fprintf(stderr, "the display turned the toolkit away (attempt %d)\n", attempt);
    g_usleep(kDisplayRetryMicroseconds);
  }
  return false;
}

StartUpResult StartMainWindow(KxGladeInit& window) {
  int argc = 1;
  char name[] = "KorvexGUI_Unix";
  char* args[] = {name, nullptr};
  char** argv = args;
  StartUpResult result = StartUp(&argc, &argv, window);
  for (int attempt = 1; result == StartUpResult::NoDisplay && attempt < kDisplayAttempts; ++attempt) {
    std::fprintf(stderr, "the display turned the main window away (attempt %d)\n", attempt);
    g_usleep(kDisplayRetryMicroseconds);
    result = StartUp(&argc, &argv, window);
  }
  return result;
}

bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

std::vector<std::string> ResultTreeRows() {
  std::vector<std::string> rows;
  GtkTreeModel* model = GTK_TREE_MODEL(ResultStore);
  std::function<void(GtkTreeIter*, const std::string&)> walk = [&](GtkTreeIter* parent, const std::string& indent) {
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_iter_children(model, &row, parent); more;
         more = gtk_tree_model_iter_next(model, &row)) {
      gchar* name = nullptr;
      gchar* status = nullptr;
      gtk_tree_model_get(model, &row, 1, &name, 2, &status, -1);
      rows.push_back(indent + name + " | " + status);
      g_free(name);
      g_free(status);
      walk(&row, indent + "  ");
    }
  };
  if (model != nullptr) walk(nullptr, "");
  return rows;
}

}  // namespace kxtest
