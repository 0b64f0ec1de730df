/*
 * Exposes a ResultRows container to the result view as a GObject that implements GtkTreeModel and
 * GtkTreeSortable. An iterator carries the store's stamp, the row's address and the row's serial.
 * ResultStoreRow accepts an iterator only while IsLive holds, so iterators outlive reorders and
 * stop matching once their row is removed or the store is cleared. The ResultStore functions at
 * the end change the rows first and then emit the tree model signal, so views always read the new
 * state. A header click reaches SetSortColumnId, which sorts every level once through SortLevel.
 * Later appends and status changes are checked against their neighbours by CheckOrderAround, which
 * drops the sorted state when they break the order.
 */
#include "ResultStore.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ResultOrder.h"
#include "StatusText.h"

// Sorting. A click on a column header puts the rows in order once, the nested rows
// of each row among themselves. Rows that come later (a running scan's) and
// statuses that change later (a cure's) do not move rows the user may be looking
// at or about to click: new rows go to the end, in the order the scan reports
// them, and changed rows stay where they are. Once a row no longer fits the order,
// the store says it is no longer sorted, so the header's arrow goes and never
// claims an order the rows have not got; a click on the header sorts again.
struct KxResultStore {
  // Must come first, since Store and the finalizer cast the instance pointer straight to this
  // struct.
  GObject parent_instance;
  // Owned by the store: made in init, deleted in finalize, and swapped for a fresh container by
  // ResultStoreClear.
  ResultRows* rows;
  // Copied into every iterator the store makes. It is always odd, so it never equals the 0 that
  // Fill gives invalid iterators.
  gint stamp;
  gint sort_column;  // RESULT_NAME_COLUMN, RESULT_STATUS_COLUMN, or unsorted
  // GetSortColumnId reports this even while the store is unsorted; Compare reads it only for the
  // sorted columns.
  GtkSortType sort_order;
};

struct KxResultStoreClass {
  GObjectClass parent_class;
};

static void kx_result_store_tree_model_init(GtkTreeModelIface* iface);
static void kx_result_store_sortable_init(GtkTreeSortableIface* iface);

G_DEFINE_TYPE_WITH_CODE(KxResultStore, kx_result_store, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, kx_result_store_tree_model_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_SORTABLE, kx_result_store_sortable_init))

static void kx_result_store_init(KxResultStore* store) {
  store->rows = new ResultRows();
  // A fresh, never zero stamp per store, so an iterator of another store is never taken for ours.
  store->stamp = static_cast<gint>(g_random_int() | 1u);
  // A new store claims no order.
  store->sort_column = GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
  store->sort_order = GTK_SORT_ASCENDING;
}

static void kx_result_store_finalize(GObject* object) {
  // The store owns its current rows; a container handed back by ResultStoreClear belongs to the
  // caller.
  delete reinterpret_cast<KxResultStore*>(object)->rows;
  G_OBJECT_CLASS(kx_result_store_parent_class)->finalize(object);
}

static void kx_result_store_class_init(KxResultStoreClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kx_result_store_finalize;
}

namespace {

// The instance is the model: GTK's checked casts return the same pointer.
KxResultStore* Store(GtkTreeModel* model) { return reinterpret_cast<KxResultStore*>(model); }

// For no row, Fill returns false with an invalid iterator (stamp 0), the tree model's way of
// saying there is none.
bool Fill(KxResultStore* store, ResultRows::Row* row, GtkTreeIter* iter) {
  if (row == nullptr) {
    iter->stamp = 0;
    iter->user_data = nullptr;
    return false;
  }
  ResultStoreIter(store, row, iter);
  return true;
}

// Builds a GtkTreePath from ResultRows::PathOf; the caller frees it.
GtkTreePath* PathOf(KxResultStore* store, const ResultRows::Row* row) {
  GtkTreePath* path = gtk_tree_path_new();
  for (std::size_t index : store->rows->PathOf(row)) gtk_tree_path_append_index(path, static_cast<gint>(index));
  return path;
}

// Tells the views that the row's values changed; its position stays the same.
void EmitChanged(KxResultStore* store, ResultRows::Row* row) {
  GtkTreeIter iter;
  ResultStoreIter(store, row, &iter);
  GtkTreePath* path = PathOf(store, row);
  gtk_tree_model_row_changed(ResultStoreModel(store), path, &iter);
  gtk_tree_path_free(path);
}

// Iterators stay valid while their row lives, because they hold the row's address and serial, and
// rows keep their address through sorting and compaction.
GtkTreeModelFlags GetFlags(GtkTreeModel*) { return GTK_TREE_MODEL_ITERS_PERSIST; }

// Checked, name and status: the three columns GetColumnType knows.
gint GetNColumns(GtkTreeModel*) { return 3; }

GType GetColumnType(GtkTreeModel*, gint column) {
  switch (column) {
    case RESULT_CHECKED_COLUMN:
      return G_TYPE_BOOLEAN;
    case RESULT_NAME_COLUMN:
    case RESULT_STATUS_COLUMN:
      return G_TYPE_STRING;
  }
  return G_TYPE_INVALID;
}

gboolean GetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  KxResultStore* store = Store(model);
  const gint depth = gtk_tree_path_get_depth(path);
  const gint* indices = gtk_tree_path_get_indices(path);
  // An empty path or a negative index names no row; the check comes before the cast to size_t.
  if (depth < 1 || indices[0] < 0) return Fill(store, nullptr, iter);
  ResultRows::Row* row = store->rows->TopLevel(static_cast<std::size_t>(indices[0]));
  for (gint level = 1; row != nullptr && level < depth; ++level) {
    const gint index = indices[level];
    // An index out of range at any depth ends in an invalid iterator.
    row = index >= 0 && static_cast<std::size_t>(index) < row->children.size() ? row->children[index].get() : nullptr;
  }
  return Fill(store, row, iter);
}

GtkTreePath* GetPath(GtkTreeModel* model, GtkTreeIter* iter) {
  KxResultStore* store = Store(model);
  const ResultRows::Row* row = ResultStoreRow(store, iter);
  return row == nullptr ? nullptr : PathOf(store, row);
}

void GetValue(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  const ResultRows::Row* row = ResultStoreRow(Store(model), iter);
  // The value is initialised with the column's type even for a dead iterator, so the caller gets
  // an empty value of that type.
  switch (column) {
    case RESULT_CHECKED_COLUMN:
      g_value_init(value, G_TYPE_BOOLEAN);
      if (row != nullptr) g_value_set_boolean(value, row->checked);
      break;
    case RESULT_NAME_COLUMN:
      g_value_init(value, G_TYPE_STRING);
      if (row != nullptr) g_value_set_string(value, row->name.c_str());
      break;
    case RESULT_STATUS_COLUMN:
      g_value_init(value, G_TYPE_STRING);
      if (row != nullptr) g_value_set_string(value, row->status.c_str());
      break;
    default:
      g_warning("the result store has no column %d", column);
      break;
  }
}

gboolean IterNext(GtkTreeModel* model, GtkTreeIter* iter) {
  KxResultStore* store = Store(model);
  const ResultRows::Row* row = ResultStoreRow(store, iter);
  // At the last sibling, or for a stale iterator, Fill invalidates iter and returns false.
  return Fill(store, row == nullptr ? nullptr : store->rows->Next(row), iter);
}

gboolean IterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  KxResultStore* store = Store(model);
  // n is checked before the cast, where -1 would become a huge index.
  if (n < 0) return Fill(store, nullptr, iter);
  const std::size_t index = static_cast<std::size_t>(n);
  if (parent == nullptr) return Fill(store, store->rows->TopLevel(index), iter);
  const ResultRows::Row* row = ResultStoreRow(store, parent);
  if (row == nullptr || index >= row->children.size()) return Fill(store, nullptr, iter);
  return Fill(store, row->children[index].get(), iter);
}

gboolean IterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  return IterNthChild(model, iter, parent, 0);
}

gboolean IterHasChild(GtkTreeModel* model, GtkTreeIter* iter) {
  const ResultRows::Row* row = ResultStoreRow(Store(model), iter);
  return row != nullptr && !row->children.empty();
}

gint IterNChildren(GtkTreeModel* model, GtkTreeIter* iter) {
  KxResultStore* store = Store(model);
  // A null iter asks about the top level.
  if (iter == nullptr) return static_cast<gint>(store->rows->TopLevelCount());
  const ResultRows::Row* row = ResultStoreRow(store, iter);
  return row == nullptr ? 0 : static_cast<gint>(row->children.size());
}

gboolean IterParent(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* child) {
  KxResultStore* store = Store(model);
  const ResultRows::Row* row = ResultStoreRow(store, child);
  // A top-level row's parent is null, so Fill reports that it has no parent.
  return Fill(store, row == nullptr ? nullptr : row->parent, iter);
}

// A row's place in the store's order, as bytes: its status (sorts by status only),
// then its name. Sorting compares these, each made once per row.
std::string KeyOf(const KxResultStore* store, const ResultRows::Row& row) {
  std::string key;
  if (store->sort_column == RESULT_STATUS_COLUMN) {
    StatusSortKey status;
    // HoldsDetection looks into the nested rows, so an archive with a find inside sorts among the
    // detections whatever its own status says.
    status.group = HoldsDetection(row) ? StatusGroup::Detection : GroupOfStatus(row.status);
    status.shown_status = ShownStatus(row.status);
    key = StatusSortKeyBytes(status);
  }
  // For the name column the key is the name's key alone. Because NameSortKey ends with the name's
  // bytes, two keys tie only for equal names with equal statuses.
  return key + NameSortKey(row.name);
}

// Negative when `a` comes before `b` in the store's order.
int Compare(const KxResultStore* store, const std::string& a, const std::string& b) {
  const int compared = a.compare(b);
  const int result = compared < 0 ? -1 : compared > 0 ? 1 : 0;
  // Descending only negates the result, so stable_sort still keeps tied rows in their current
  // order.
  return store->sort_order == GTK_SORT_DESCENDING ? -result : result;
}

bool Sorted(const KxResultStore* store) {
  // Only the name and status columns count as sorted; any other id means unsorted.
  return store->sort_column == RESULT_NAME_COLUMN || store->sort_column == RESULT_STATUS_COLUMN;
}

void SortLevel(KxResultStore* store, ResultRows::Row* parent) {
  // Keys are built once per row instead of once per comparison.
  std::vector<ResultRows::Row*> rows = store->rows->Children(parent);
  if (rows.size() > 1) {
    std::vector<std::pair<std::string, ResultRows::Row*>> keyed;
    keyed.reserve(rows.size());
    for (ResultRows::Row* row : rows) keyed.emplace_back(KeyOf(store, *row), row);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [store](const auto& a, const auto& b) { return Compare(store, a.first, b.first) < 0; });
    std::vector<ResultRows::Row*> order;
    order.reserve(keyed.size());
    for (const auto& entry : keyed) order.push_back(entry.second);
    // An unchanged order emits no signal.
    if (order != rows) {
      // old_positions[i] is where the row now at i stood before, which is what rows_reordered
      // expects.
      std::vector<gint> old_positions = store->rows->Reorder(parent, order);
      // The top level has the empty path and no iterator.
      GtkTreePath* path = parent != nullptr ? PathOf(store, parent) : gtk_tree_path_new();
      GtkTreeIter iter;
      if (parent != nullptr) ResultStoreIter(store, parent, &iter);
      gtk_tree_model_rows_reordered(ResultStoreModel(store), path, parent != nullptr ? &iter : nullptr,
                                    old_positions.data());
      gtk_tree_path_free(path);
    }
  }
  // Rows keep their identity through Reorder, so the old vector still lists every nested level
  // that needs sorting.
  for (ResultRows::Row* row : rows)
    if (!row->children.empty()) SortLevel(store, row);
}

void SetUnsorted(KxResultStore* store) {
  // sort_column_changed is emitted only on the step from sorted to unsorted.
  if (!Sorted(store)) return;
  store->sort_column = GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
  gtk_tree_sortable_sort_column_changed(GTK_TREE_SORTABLE(store));
}

// Keeps the store's claim to be sorted true after `row` came or changed.
void CheckOrderAround(KxResultStore* store, const ResultRows::Row* row) {
  // The level was in order before, so the row fits when it is not below its predecessor and not
  // above its successor. For example, sorting ascending by name, an "a" appended after "b" drops
  // the sorted state.
  if (!Sorted(store)) return;
  const std::string key = KeyOf(store, *row);
  const ResultRows::Row* before = store->rows->Previous(row);
  const ResultRows::Row* after = store->rows->Next(row);
  if ((before != nullptr && Compare(store, KeyOf(store, *before), key) > 0) ||
      (after != nullptr && Compare(store, key, KeyOf(store, *after)) > 0))
    SetUnsorted(store);
}

gboolean GetSortColumnId(GtkTreeSortable* sortable, gint* column, GtkSortType* order) {
  const KxResultStore* store = Store(GTK_TREE_MODEL(sortable));
  if (column != nullptr) *column = store->sort_column;
  if (order != nullptr) *order = store->sort_order;
  // Returns TRUE only for the name and status columns, the ones that name a real order.
  return Sorted(store);
}

void SetSortColumnId(GtkTreeSortable* sortable, gint column, GtkSortType order) {
  KxResultStore* store = Store(GTK_TREE_MODEL(sortable));
  // Any other id, including the default and unsorted ones, only drops the order.
  if (column != RESULT_NAME_COLUMN && column != RESULT_STATUS_COLUMN) {
    SetUnsorted(store);
    return;
  }
  store->sort_column = column;
  store->sort_order = order;
  // A click on the column that is already sorted sorts again and puts rows that came later in
  // place.
  SortLevel(store, nullptr);
  gtk_tree_sortable_sort_column_changed(sortable);
}

void SetSortFunc(GtkTreeSortable*, gint, GtkTreeIterCompareFunc, gpointer, GDestroyNotify destroy) {
  // Only the store's own name and status orders are supported, so a compare function given here is
  // not used.
  g_warning("the result store sorts by its own orders only");
  (void)destroy;
}

void SetDefaultSortFunc(GtkTreeSortable*, GtkTreeIterCompareFunc, gpointer, GDestroyNotify) {
  g_warning("the result store sorts by its own orders only");
}

// There is no default order to fall back to.
gboolean HasDefaultSortFunc(GtkTreeSortable*) { return FALSE; }

}  // namespace

static void kx_result_store_sortable_init(GtkTreeSortableIface* iface) {
  iface->get_sort_column_id = GetSortColumnId;
  iface->set_sort_column_id = SetSortColumnId;
  iface->set_sort_func = SetSortFunc;
  iface->set_default_sort_func = SetDefaultSortFunc;
  iface->has_default_sort_func = HasDefaultSortFunc;
}

static void kx_result_store_tree_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = GetFlags;
  iface->get_n_columns = GetNColumns;
  iface->get_column_type = GetColumnType;
  iface->get_iter = GetIter;
  iface->get_path = GetPath;
  iface->get_value = GetValue;
  iface->iter_next = IterNext;
  iface->iter_children = IterChildren;
  iface->iter_has_child = IterHasChild;
  iface->iter_n_children = IterNChildren;
  iface->iter_nth_child = IterNthChild;
  iface->iter_parent = IterParent;
}

KxResultStore* ResultStoreNew() {
  return reinterpret_cast<KxResultStore*>(g_object_new(KX_TYPE_RESULT_STORE, nullptr));
}

GtkTreeModel* ResultStoreModel(KxResultStore* store) { return GTK_TREE_MODEL(store); }

ResultRows::Row* ResultStoreRow(KxResultStore* store, const GtkTreeIter* iter) {
  // An iterator from another store, from before a clear, or for a row that is no longer live gives
  // null, and every model callback treats null as no row.
  if (store == nullptr || iter == nullptr || iter->stamp != store->stamp) return nullptr;
  auto* row = static_cast<ResultRows::Row*>(iter->user_data);
  // The serial travels in user_data2 as a pointer-sized integer, as ResultStoreIter stored it.
  const auto serial = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(iter->user_data2));
  return store->rows->IsLive(row, serial) ? row : nullptr;
}

void ResultStoreIter(KxResultStore* store, ResultRows::Row* row, GtkTreeIter* iter) {
  iter->stamp = store->stamp;
  iter->user_data = row;
  iter->user_data2 = reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(row->serial));
  iter->user_data3 = nullptr;
}

const ResultRows& ResultStoreRows(KxResultStore* store) { return *store->rows; }

ResultRows::Row* ResultStoreAppend(KxResultStore* store, ResultRows::Row* parent, bool checked,
                                   const std::string& name, const std::string& status,
                                   const std::string& canonical) {
  // Read before Append, which makes the parent's children non-empty.
  const bool first_child = parent != nullptr && parent->children.empty();
  ResultRows::Row* row = store->rows->Append(parent, checked, name, status, canonical);
  GtkTreeIter iter;
  ResultStoreIter(store, row, &iter);
  GtkTreePath* path = PathOf(store, row);
  // The row is already in the container when row_inserted is emitted, so the path and the views'
  // queries agree.
  gtk_tree_model_row_inserted(ResultStoreModel(store), path, &iter);
  gtk_tree_path_free(path);
  // A parent's first child also changes whether the parent has children, and views are told of
  // that separately.
  if (first_child) {
    GtkTreeIter parent_iter;
    ResultStoreIter(store, parent, &parent_iter);
    GtkTreePath* parent_path = PathOf(store, parent);
    gtk_tree_model_row_has_child_toggled(ResultStoreModel(store), parent_path, &parent_iter);
    gtk_tree_path_free(parent_path);
  }
  CheckOrderAround(store, row);
  // A find inside an archive moves the archive among the detections.
  if (parent != nullptr && store->sort_column == RESULT_STATUS_COLUMN) CheckOrderAround(store, parent);
  return row;
}

void ResultStoreSetChecked(KxResultStore* store, ResultRows::Row* row, bool checked) {
  // No signal is emitted for an unchanged value.
  if (row->checked == checked) return;
  row->checked = checked;
  EmitChanged(store, row);
}

void ResultStoreSetStatus(KxResultStore* store, ResultRows::Row* row, const std::string& status) {
  row->status = status;
  EmitChanged(store, row);
  // A status change can change HoldsDetection for every ancestor, so each ancestor is checked
  // against its neighbours too.
  if (store->sort_column == RESULT_STATUS_COLUMN)
    for (const ResultRows::Row* changed = row; changed != nullptr; changed = changed->parent)
      CheckOrderAround(store, changed);
}

ResultRows::Row* ResultStoreRemove(KxResultStore* store, ResultRows::Row* row) {
  // Nested rows cannot be removed on their own.
  if (row == nullptr || row->parent != nullptr) return nullptr;
  // The path is taken while the row is still live; row_deleted follows the removal, when the
  // container no longer holds the row.
  GtkTreePath* path = PathOf(store, row);
  ResultRows::Row* following = store->rows->Remove(row);
  gtk_tree_model_row_deleted(ResultStoreModel(store), path);
  gtk_tree_path_free(path);
  return following;
}

std::unique_ptr<ResultRows> ResultStoreClear(KxResultStore* store) {
  // The old container passes to the caller with its rows, which stay allocated for as long as the
  // caller keeps it.
  std::unique_ptr<ResultRows> old(store->rows);
  // Serials continue from the old container's, so no old serial can match a new row.
  store->rows = new ResultRows(old->NextSerial());
  // Iterators handed out before the clear must not match rows made after it.
  store->stamp = static_cast<gint>((static_cast<guint>(store->stamp) + 2u) | 1u);
  return old;
}
