#include "GuiTestSupport.h"

#include <gtk/gtk.h>

#include "ResultView.h"

namespace kxtest {

StartUpResult StartMainWindow(KxGladeInit& window) {
  int argc = 1;
  char name[] = "KorvexGUI_Unix";
  char* args[] = {name, nullptr};
  char** argv = args;
  return StartUp(&argc, &argv, window);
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
