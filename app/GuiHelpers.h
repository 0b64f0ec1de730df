// Small pieces shared by the views and dialogs: tree-view columns from renderer
// records, list rows, the file choosers and the text cell of every list.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "RealPath.h"

class Table {
 public:
  // A cell renderer and how a column packs and feeds it.
  class Renderer {
   public:
    enum CellRendererType : int { Text = 0, Pixbuf = 1, Progress = 2, Toggle = 3 };
    // Packing bits; without any of them the renderer goes at the start, expanding.
    enum : unsigned int { PackStartFixed = 0x2, PackEndExpand = 0x4, PackEndFixed = 0x8 };

    Renderer(CellRendererType type, const char* attribute, unsigned int flags, GtkTreeCellDataFunc func,
             gpointer data)
        : renderer(GetRenderer(type)), attribute(attribute), flags(flags), func(func), data(data) {}

    // A new renderer of that kind; null for any other value.
    static GtkCellRenderer* GetRenderer(CellRendererType type);

    GtkCellRenderer* renderer;
    const char* attribute;  // property bound to the model column; null binds nothing
    unsigned int flags;
    GtkTreeCellDataFunc func;
    gpointer data;
  };

  // A tree-view column; the option bits are applied in this order, so the later bit
  // of a pair wins.
  class Column {
   public:
    enum : unsigned long {
      ResizableOn = 0x40,
      ResizableOff = 0x80,
      VisibleOn = 0x10,
      VisibleOff = 0x20,
      ClickableOn = 0x100,
      ClickableOff = 0x200,
      ReorderableOn = 0x400,
      ReorderableOff = 0x800,
    };

    Column(const char* title, unsigned long flags);
    // Packs the record's renderer and binds its attribute to `model_column`.
    void Add(Renderer& record, int model_column);

    unsigned long flags;
    GtkTreeViewColumn* column;
  };
};

// Appends a row set from (column, value) pairs ended by -1; returns 0.
int InsertRow(GtkListStore* store, ...);
// What a visit of ForEachCheckedRow did with its row: kept it, or removed it and
// left the iterator at the row that followed (Removed) or found none (RemovedLast).
enum class RowVisit { Next, Removed, RemovedLast };
// Calls visit(row, name) for every top-level row of `model` whose `checked_column`
// is on and whose `name_column` holds a text, in order.
void ForEachCheckedRow(GtkTreeModel* model, int checked_column, int name_column,
                       const std::function<RowVisit(GtkTreeIter*, const std::string&)>& visit);
// Removes the selected row of `view` from `store` and the first equal text from
// `list`; returns 0.
int DeleteButton(GtkListStore* store, GtkTreeView* view, std::deque<std::string>& list);

// The window a click on `widget` came from: its top level, or, for an item of a
// menu, the window the menu hangs from. Null when there is none.
GtkWindow* WindowOf(GtkWidget* widget);
// Keeps the dialog `window` over the window that `widget` belongs to: it stays on
// top of it, goes with it, and is no window of its own to the window manager.
void KeepOver(GtkWidget* window, GtkWidget* widget);

// Gives the rows of `view` a tooltip with the full path that `full_path` finds for
// a row (empty: no tooltip): lists show short names, and the user may ask where
// they lie.
using RowPathFunction = std::string (*)(GtkTreeModel* model, GtkTreeIter* row);
void ShowPathTooltips(GtkTreeView* view, RowPathFunction full_path);

// The modal file choosers. The chosen name is in the file-system encoding and stays
// valid until the next chooser runs; null when the chooser was cancelled or closed.
// `title`, when given, says what the choice is for.
const char* OpenFile(const std::string& start, const char* title = nullptr);
const char* SaveFile(const std::string& start, const char* title = nullptr);
// The open chooser with several files to choose at once; empty when cancelled.
std::vector<std::string> OpenFiles(const std::string& start, const char* title);

// Cell-data function showing column 1 as text on the fixed white background.
void set_func_text_vb(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                      gpointer data);

// The one background colour of the lists' cells.
extern const GdkColor CellBackground;

extern "C" {
// OK button of both choosers, connected with the chooser dialog as its object.
int on_OKButton_clicked(GtkWidget* chooser);
// Cancel button of both choosers: a cancelled chooser chooses nothing.
int on_ChooserCancelButton_clicked(GtkWidget* button);
// A browse button, connected with the entry to fill as its object; 0 when a file
// was chosen, -1 otherwise.
int on_EntryDialog_clicked(GtkWidget* entry);
}
