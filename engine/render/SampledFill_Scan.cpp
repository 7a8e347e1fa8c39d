// The scan half of the sampled fill: Cairo's scan converter, stepped through every pixel row of
// a fill or worked out directly at the rows read, gathering and blending only those.
#include <algorithm>
#include <climits>
#include <vector>

#include "render/SampledFill.h"
#include "render/SampledFill_Grid.h"

using namespace sampled_fill;

// ---- Scan conversion ----

namespace {

using TEdge = TSampledFill::TEdge;

struct TActiveList {
  TEdge head;
  TEdge tail;
  int32_t minHeight;
  int32_t isVertical;
};

void Normalise(TQuorem& x, int64_t dy) {
  if (x.rem < 0) {
    --x.quo;
    x.rem += dy;
  } else if (x.rem >= dy) {
    ++x.quo;
    x.rem -= dy;
  }
}

// Moves an edge's x by `advance` and takes its cell there.
void Advance(TEdge* edge, const TQuorem& advance) {
  if (edge->dy == 0) {
    return;
  }
  edge->x.quo += advance.quo;
  edge->x.rem += advance.rem;
  Normalise(edge->x, edge->dy);
  edge->cell = edge->x.quo + (edge->x.rem >= edge->dy / 2);
}

// Moves an edge down one sub-row.
void Step(TEdge* edge) {
  Advance(edge, edge->dxdy);
}

// Moves an edge down a whole pixel row.
void FullStep(TEdge* edge) {
  Advance(edge, edge->dxdyFull);
}

// Merges two lists sorted by cell; on equal cells the first list's edges come first.
TEdge* MergeSorted(TEdge* headA, TEdge* headB) {
  TEdge* head = nullptr;
  TEdge** next = &head;
  TEdge* prev = headA->prev;
  bool startWithB = false;
  if (headA->cell <= headB->cell) {
    head = headA;
  } else {
    head = headB;
    headB->prev = prev;
    startWithB = true;
  }
  // Takes the edges of `from` up to the cell of the other list's first edge, hangs the other
  // list after them and tells whether `from` is used up.
  const auto run = [&](TEdge*& from, TEdge* other) {
    const int32_t x = other->cell;
    while (from != nullptr && from->cell <= x) {
      prev = from;
      next = &from->next;
      from = from->next;
    }
    other->prev = prev;
    *next = other;
    return from == nullptr;
  };
  while (true) {
    if (!startWithB && run(headA, headB)) {
      return head;
    }
    startWithB = false;
    if (run(headB, headA)) {
      return head;
    }
  }
}

// Sorts the first 2^(level+1) edges of `list` into *headOut (stable, by cell); returns the rest.
TEdge* SortEdges(TEdge* list, unsigned level, TEdge** headOut) {
  TEdge* other = list->next;
  if (other == nullptr) {
    *headOut = list;
    return nullptr;
  }
  TEdge* remaining = other->next;
  if (list->cell <= other->cell) {
    *headOut = list;
    other->next = nullptr;
  } else {
    *headOut = other;
    other->prev = list->prev;
    other->next = list;
    list->prev = other;
    list->next = nullptr;
  }
  for (unsigned i = 0; i < level && remaining != nullptr; ++i) {
    remaining = SortEdges(remaining, i, &other);
    *headOut = MergeSorted(*headOut, other);
  }
  return remaining;
}

void MergeIntoActive(TActiveList& active, TEdge* unsorted) {
  SortEdges(unsorted, UINT_MAX, &unsorted);
  active.head.next = MergeSorted(active.head.next, unsorted);
}

// Spreads the edges starting in this pixel row over its sub-rows; returns the last sub-row used.
int32_t FillSubRows(TActiveList& active, TEdge* edge, int32_t y, TEdge** subRows) {
  int32_t minHeight = active.minHeight;
  int32_t isVertical = active.isVertical;
  int32_t maxSub = 0;
  while (edge != nullptr) {
    TEdge* next = edge->next;
    const int32_t sub = edge->ytop - y;
    if (subRows[sub] != nullptr) {
      subRows[sub]->prev = edge;
    }
    edge->next = subRows[sub];
    edge->prev = nullptr;
    subRows[sub] = edge;
    minHeight = std::min(minHeight, edge->heightLeft);
    isVertical &= edge->dy == 0 ? 1 : 0;
    edge = next;
    maxSub = std::max(maxSub, sub);
  }
  active.isVertical = isVertical;
  active.minHeight = minHeight;
  return maxSub;
}

// Whether every active edge can move down a whole row with no edge ending or crossing another.
bool CanDoFullRow(TActiveList& active) {
  if (active.minHeight <= 0) {
    int32_t minHeight = INT_MAX;
    int32_t isVertical = 1;
    for (const TEdge* e = active.head.next; e != nullptr; e = e->next) {
      minHeight = std::min(minHeight, e->heightLeft);
      isVertical &= e->dy == 0 ? 1 : 0;
    }
    active.isVertical = isVertical;
    active.minHeight = minHeight;
  }
  if (active.minHeight < kGridY) {
    return false;
  }
  int32_t previous = INT_MIN;
  for (const TEdge* e = active.head.next; e != &active.tail; e = e->next) {
    int32_t cell;
    if (e->dy != 0) {
      TQuorem x = e->x;
      x.quo += e->dxdyFull.quo;
      x.rem += e->dxdyFull.rem;
      Normalise(x, e->dy);
      cell = x.quo + (x.rem >= e->dy / 2);
    } else {
      cell = e->cell;
    }
    if (cell < previous) {
      return false;
    }
    previous = cell;
  }
  return true;
}

void Unlink(TEdge* edge) {
  edge->prev->next = edge->next;
  edge->next->prev = edge->prev;
}

void Decrease(TActiveList& active, TEdge* edge, int32_t height) {
  edge->heightLeft -= height;
  if (edge->heightLeft == 0) {
    Unlink(edge);
    active.minHeight = -1;
  }
}

// The coverage cells of one pixel row: per pixel, the height covered from its left side and the
// area left uncovered inside it, both wrapping at 16 bits.
class TCells {
 public:
  TCells(int16_t* heights, int16_t* areas, int32_t first, int32_t count)
      : heights_(heights), areas_(areas), first_(first), count_(count) {}

  void Add(int32_t cell, int32_t height, int32_t area) {
    const int32_t i = std::clamp(cell - first_, 0, count_ - 1);
    heights_[i] = Wrap16(heights_[i] + height);
    areas_[i] = Wrap16(areas_[i] + area);
    low_ = std::min(low_, i);
    high_ = std::max(high_, i);
  }
  int16_t Height(int32_t cell) const { return heights_[Index(cell)]; }
  int16_t Area(int32_t cell) const { return areas_[Index(cell)]; }
  int32_t First() const { return first_; }
  // The cells touched since the last Clear (Low() > High() when none).
  int32_t Low() const { return first_ + low_; }
  int32_t High() const { return first_ + high_; }
  // Zeroes the touched cells: the arrays are all zero between rows.
  void Clear() {
    if (low_ <= high_) {
      std::fill(heights_ + low_, heights_ + high_ + 1, 0);
      std::fill(areas_ + low_, areas_ + high_ + 1, 0);
    }
    low_ = count_;
    high_ = -1;
  }

 private:
  int32_t Index(int32_t cell) const { return std::clamp(cell - first_, 0, count_ - 1); }
  int16_t* heights_;
  int16_t* areas_;
  int32_t first_;
  int32_t count_;
  int32_t low_ = count_;
  int32_t high_ = -1;
};

// A sub-row span [x1, x2) in grid columns.
void AddSubSpan(TCells& cells, int32_t x1, int32_t x2) {
  if (x1 == x2) {
    return;
  }
  const int32_t ix1 = x1 >> kGridXBits, fx1 = x1 & (kGridX - 1);
  const int32_t ix2 = x2 >> kGridXBits, fx2 = x2 & (kGridX - 1);
  if (ix1 != ix2) {
    cells.Add(ix1, 1, 2 * fx1);
    cells.Add(ix2, -1, -2 * fx2);
  } else {
    cells.Add(ix1, 0, 2 * (fx1 - fx2));
  }
}

// Steps every active edge one sub-row, keeping the list sorted by cell; gathers the covered
// spans into `cells` when given.
void SubRow(TActiveList& active, TCells* cells, uint32_t mask) {
  TEdge* edge = active.head.next;
  int32_t xstart = INT_MIN;
  int32_t previous = INT_MIN;
  int32_t winding = 0;
  while (edge != &active.tail) {
    TEdge* next = edge->next;
    const int32_t xend = edge->cell;
    if (--edge->heightLeft != 0) {
      Step(edge);
      if (edge->cell < previous) {
        TEdge* pos = edge->prev;
        pos->next = next;
        next->prev = pos;
        do {
          pos = pos->prev;
        } while (edge->cell < pos->cell);
        pos->next->prev = edge;
        edge->next = pos->next;
        edge->prev = pos;
        pos->next = edge;
      } else {
        previous = edge->cell;
      }
      active.minHeight = -1;
    } else {
      Unlink(edge);
    }
    if (cells != nullptr) {
      winding += edge->dir;
      if ((static_cast<uint32_t>(winding) & mask) == 0) {
        if (next->cell != xend) {
          AddSubSpan(*cells, xstart, xend);
          xstart = INT_MIN;
        }
      } else if (xstart == INT_MIN) {
        xstart = xend;
      }
    }
    edge = next;
  }
}

// The exact coverage of an edge crossing a whole pixel row (no edge starts, ends or crosses
// another inside it); moves the edge to the next row.
void RenderEdge(TCells& cells, TEdge* edge, int32_t sign) {
  TQuorem x1 = edge->x;
  FullStep(edge);
  TQuorem x2 = edge->x;
  if (edge->dy != 0) {
    // From the sampling point half a sub-row down back to the row's top.
    x1.quo -= edge->dxdy.quo / 2;
    x1.rem -= edge->dxdy.rem / 2;
    Normalise(x1, edge->dy);
    x2.quo -= edge->dxdy.quo / 2;
    x2.rem -= edge->dxdy.rem / 2;
    Normalise(x2, edge->dy);
  }
  int32_t ix1 = x1.quo >> kGridXBits, fx1 = x1.quo & (kGridX - 1);
  int32_t ix2 = x2.quo >> kGridXBits, fx2 = x2.quo & (kGridX - 1);
  if (ix1 == ix2) {
    cells.Add(ix1, sign * kGridY, sign * (fx1 + fx2) * kGridY);
    return;
  }
  if (ix2 < ix1) {
    std::swap(ix1, ix2);
    std::swap(fx1, fx2);
    std::swap(x1, x2);
  }
  const int64_t dx = static_cast<int64_t>(x2.quo - x1.quo) * edge->dy + (x2.rem - x1.rem);
  int64_t tmp = static_cast<int64_t>((ix1 + 1) * kGridX) * edge->dy;
  tmp -= static_cast<int64_t>(x1.quo) * edge->dy + x1.rem;
  tmp *= kGridY;
  TQuorem y{static_cast<int32_t>(tmp / dx), tmp % dx};
  cells.Add(ix1, sign * y.quo, sign * y.quo * (kGridX + fx1));
  int32_t yLast = y.quo;
  if (ix1 + 1 < ix2) {
    const int64_t full = static_cast<int64_t>(kGridY) * kGridX * edge->dy;
    const TQuorem dydxFull{static_cast<int32_t>(full / dx), full % dx};
    int32_t ix = ix1 + 1;
    do {
      y.quo += dydxFull.quo;
      y.rem += dydxFull.rem;
      if (y.rem >= dx) {
        ++y.quo;
        y.rem -= dx;
      }
      cells.Add(ix, sign * (y.quo - yLast), sign * (y.quo - yLast) * kGridX);
      yLast = y.quo;
      ++ix;
    } while (ix != ix2);
  }
  cells.Add(ix2, sign * (kGridY - yLast), sign * (kGridY - yLast) * fx2);
}

// Moves the active edges down a whole pixel row, gathering the coverage of each span between
// an edge where the winding starts and one where it ends.
void FullRow(TActiveList& active, TCells& cells, uint32_t mask) {
  TEdge* left = active.head.next;
  while (left != &active.tail) {
    Decrease(active, left, kGridY);
    int32_t winding = left->dir;
    TEdge* right = left->next;
    while (right != &active.tail) {
      Decrease(active, right, kGridY);
      winding += right->dir;
      if ((static_cast<uint32_t>(winding) & mask) == 0 && right->next->cell != right->cell) {
        break;
      }
      FullStep(right);
      right = right->next;
    }
    if (right == &active.tail) {
      return;  // an unbalanced row (not from a closed polygon): nothing more to gather
    }
    RenderEdge(cells, left, +1);
    RenderEdge(cells, right, -1);
    left = right->next;
  }
}

// The same movement without gathering coverage.
void FullRowSteps(TActiveList& active) {
  for (TEdge* edge = active.head.next; edge != &active.tail;) {
    TEdge* next = edge->next;
    Decrease(active, edge, kGridY);
    FullStep(edge);
    edge = next;
  }
}

void StepEdges(TActiveList& active, int32_t rows) {
  const int32_t count = rows * kGridY;
  for (TEdge* edge = active.head.next; edge != &active.tail; edge = edge->next) {
    edge->heightLeft -= count;
    if (edge->heightLeft == 0) {
      Unlink(edge);
      active.minHeight = -1;
    }
  }
}

// Blends one row's coverage into the pixels of row `y` between columns xmin and xmax. Pixels
// before the first touched cell have no coverage; after the last one, the coverage reached.
void Blend(const TCells& cells, uint8_t* rowData, int32_t xmin, int32_t xmax, uint32_t pixel) {
  if (cells.Low() > cells.High()) {
    return;
  }
  auto* row = reinterpret_cast<uint32_t*>(rowData);
  int16_t cover = 0;
  for (int32_t x = cells.Low(); x < xmin; ++x) {
    cover = Wrap16(cover + cells.Height(x));
  }
  cover = Wrap16(cover * kGridX * 2);
  const auto blend = [&](int32_t x, int16_t area) {
    const uint8_t alpha = AreaToAlpha(area);
    if (alpha == 0xFF) {
      row[x] = pixel;
    } else if (alpha != 0) {
      row[x] = Lerp(pixel, alpha, row[x]);
    }
  };
  int32_t x = xmin;
  if (cover == 0) {
    x = std::max(xmin, cells.Low());
  }
  const int32_t touchedEnd = std::min(xmax, cells.High() + 1);
  for (; x < touchedEnd; ++x) {
    cover = Wrap16(cover + cells.Height(x) * kGridX * 2);
    blend(x, Wrap16(cover - cells.Area(x)));
  }
  if (cover != 0) {
    for (; x < xmax; ++x) {
      blend(x, cover);
    }
  }
}

}  // namespace

// Scans the sampled rows of one fill. Cairo steps every edge through every sub-row, keeping the
// active edges sorted by cell with ties in the order they came; the state it reaches at a row's
// top is worked out here directly (the stepping is exact rational arithmetic) whenever no two
// active edges share a cell there, for then the order is the sort by cell whatever came before.
// Where two do, the rows since the last one scanned are stepped one by one as Cairo steps them.
struct TSampledFill::TScan {
  TSampledFill& fill;
  const TTarget& target;
  uint32_t pixel;
  uint32_t mask;
  int32_t xmin;
  int32_t xmax;
  int32_t ymin;
  int32_t rows;
  TCells& cells;
  TActiveList& active;
  int32_t blendFrom;
  bool stopOnTie;
  TEdge* subRows[kGridY] = {};
  int32_t cursor = 0;  // the active list holds Cairo's state at this row's top
  size_t startIndex = 0;
  int32_t tieRow = -1;

  bool Sampled(int32_t row) const { return target.sampledRow[ymin + row] != 0; }

  void Run() {
    fill.started_.clear();
    for (int32_t row = 0; row < rows; ++row) {
      if (!Sampled(row) || ymin + row < blendFrom) {
        continue;
      }
      if (row > cursor) {
        if (!Rebuild(row)) {
          if (stopOnTie) {
            tieRow = ymin + row;
            return;
          }
          while (cursor < row) {
            cursor = RowStep(cursor, row, false);
          }
        }
        cursor = row;
      }
      cursor = RowStep(row, row + 1, true);
    }
  }

  // Cairo's work on pixel row i, gathering and blending its coverage when `gather`; rows up to
  // `limit` that Cairo would settle together with it (empty rows, runs of vertical edges) are
  // settled too. Returns the next row.
  int32_t RowStep(int32_t i, int32_t limit, bool gather) {
    int32_t next = i + 1;
    bool fullRow = false;
    if (FillSubRows(active, fill.buckets_[static_cast<size_t>(i)], (i + ymin) * kGridY, subRows) ==
        0) {
      if (subRows[0] != nullptr) {
        MergeIntoActive(active, subRows[0]);
        subRows[0] = nullptr;
      }
      if (active.head.next == &active.tail) {
        active.minHeight = INT_MAX;
        active.isVertical = 1;
        while (next < limit && fill.buckets_[static_cast<size_t>(next)] == nullptr) {
          ++next;
        }
        return next;
      }
      fullRow = CanDoFullRow(active);
    }
    if (fullRow) {
      if (gather) {
        FullRow(active, cells, mask);
      } else {
        FullRowSteps(active);
      }
      if (active.isVertical != 0) {
        while (next < limit && fill.buckets_[static_cast<size_t>(next)] == nullptr &&
               active.minHeight >= 2 * kGridY) {
          active.minHeight -= kGridY;
          ++next;
        }
        if (next != i + 1) {
          StepEdges(active, next - (i + 1));
        }
      }
    } else {
      for (int32_t sub = 0; sub < kGridY; ++sub) {
        if (subRows[sub] != nullptr) {
          MergeIntoActive(active, subRows[sub]);
          subRows[sub] = nullptr;
        }
        SubRow(active, gather ? &cells : nullptr, mask);
      }
    }
    if (gather) {
      Blend(cells, target.data + target.stride * static_cast<size_t>(ymin + i), xmin, xmax, pixel);
      cells.Clear();
    }
    active.minHeight -= kGridY;
    return next;
  }

  // Sets the active list to Cairo's state at the top of `row` when no two active edges share a
  // cell there; false (nothing changed) when some do.
  bool Rebuild(int32_t row) {
    const int32_t top = (ymin + row) * kGridY;
    std::vector<TEdge*>& started = fill.started_;
    while (startIndex < fill.byStart_.size() && fill.byStart_[startIndex]->ytop < top) {
      started.push_back(fill.byStart_[startIndex++]);
    }
    std::erase_if(started, [&](const TEdge* e) { return e->ytop + e->height0 <= top; });
    std::vector<TFresh>& fresh = fill.fresh_;
    fresh.clear();
    for (TEdge* e : started) {
      const int32_t steps = top - e->ytop;
      TFresh state{e, e->x0, e->height0 - steps, e->x0.quo};
      if (e->dy != 0) {
        const __int128 dy = e->dy;
        const __int128 total = static_cast<__int128>(e->x0.quo) * dy + e->x0.rem +
                               static_cast<__int128>(steps) * (e->dxdy.quo * dy + e->dxdy.rem);
        __int128 quo = total / dy;
        __int128 rem = total % dy;
        if (rem < 0) {
          --quo;
          rem += dy;
        }
        state.x = {static_cast<int32_t>(quo), static_cast<int64_t>(rem)};
        state.cell = state.x.quo + (state.x.rem >= e->dy / 2);
      }
      fresh.push_back(state);
    }
    std::sort(fresh.begin(), fresh.end(),
              [](const TFresh& a, const TFresh& b) { return a.cell < b.cell; });
    for (size_t k = 1; k < fresh.size(); ++k) {
      if (fresh[k].cell == fresh[k - 1].cell) {
        return false;
      }
    }
    TEdge* previous = &active.head;
    for (const TFresh& state : fresh) {
      TEdge* e = state.edge;
      e->x = state.x;
      e->heightLeft = state.height;
      e->cell = state.cell;
      e->prev = previous;
      previous->next = e;
      previous = e;
    }
    previous->next = &active.tail;
    active.tail.prev = previous;
    active.minHeight = -1;  // worked out again from the edges before it is used
    active.isVertical = 1;
    return true;
  }
};

int32_t TSampledFill::ScanConvert(const TTarget& target, uint32_t pixel, bool nonzero, int32_t xmin,
                                  int32_t ymin, int32_t xmax, int32_t ymax, int32_t blendFrom,
                                  bool stopOnTie) {
  const int32_t gridYMin = ymin * kGridY;
  const int32_t gridYMax = ymax * kGridY;
  const int32_t rows = ymax - ymin;
  buckets_.assign(static_cast<size_t>(rows), nullptr);
  edges_.clear();
  edges_.reserve(polygon_.size());
  for (const TPolygonEdge& line : polygon_) {
    const int32_t ytop = std::max(InputToGridY(line.p1.y), gridYMin);
    const int32_t ybot = std::min(InputToGridY(line.p2.y), gridYMax);
    if (ybot <= ytop) {
      continue;
    }
    TEdge& e = edges_.emplace_back();
    e.ytop = ytop;
    e.heightLeft = ybot - ytop;
    e.dir = line.dir;
    const TFixed p1 = line.p1;
    const TFixed p2 = line.p2;
    if (p2.x == p1.x) {
      e.cell = p1.x;
      e.x = {p1.x, 0};
      e.dxdy = {0, 0};
      e.dxdyFull = {0, 0};
      e.dy = 0;
    } else {
      const int64_t ex = static_cast<int64_t>(p2.x - p1.x) * kGridX;
      const int64_t ey = static_cast<int64_t>(p2.y - p1.y) * kGridY * (2 << kInputBits);
      e.dxdy = {static_cast<int32_t>(ex * (2 << kInputBits) / ey), ex * (2 << kInputBits) % ey};
      int64_t tmp = static_cast<int64_t>(2 * ytop + 1) << kInputBits;
      tmp -= static_cast<int64_t>(p1.y) * kGridY * 2;
      tmp *= ex;
      e.x = {static_cast<int32_t>(tmp / ey), tmp % ey};
      e.x.quo += p1.x;
      Normalise(e.x, ey);
      if (e.heightLeft >= kGridY) {
        tmp = ex * (2 * kGridY << kInputBits);
        e.dxdyFull = {static_cast<int32_t>(tmp / ey), tmp % ey};
      } else {
        e.dxdyFull = {0, 0};
      }
      e.cell = e.x.quo + (e.x.rem >= ey / 2);
      e.dy = ey;
    }
    e.x0 = e.x;
    e.height0 = e.heightLeft;
    TEdge*& bucket = buckets_[static_cast<size_t>((ytop - gridYMin) / kGridY)];
    e.next = bucket;
    bucket = &e;
  }
  // The edges by starting row, read before any row is scanned.
  byStart_.clear();
  for (TEdge* first : buckets_) {
    for (TEdge* e = first; e != nullptr; e = e->next) {
      byStart_.push_back(e);
    }
  }

  // Coverage cells for every column the path can reach, with room for the neighbours.
  const int32_t firstCell = (hullMin_.x >> kInputBits) - 2;
  const int32_t cellCount = (hullMax_.x >> kInputBits) + 3 - firstCell;
  // Zero between uses: each row clears the cells it touched.
  if (coveredHeight_.size() < static_cast<size_t>(cellCount)) {
    coveredHeight_.resize(static_cast<size_t>(cellCount), 0);
    uncoveredArea_.resize(static_cast<size_t>(cellCount), 0);
  }
  TCells cells(coveredHeight_.data(), uncoveredArea_.data(), firstCell, cellCount);

  TActiveList active;
  active.head = {};
  active.tail = {};
  active.head.heightLeft = INT_MAX;
  active.head.cell = INT_MIN;
  active.head.next = &active.tail;
  active.tail.prev = &active.head;
  active.tail.cell = INT_MAX;
  active.tail.heightLeft = INT_MAX;
  active.minHeight = 0;
  active.isVertical = 1;

  TScan scan{*this, target, pixel,  nonzero ? ~0u : 1u, xmin,     xmax, ymin,
             rows,  cells,  active, blendFrom,          stopOnTie};
  scan.Run();
  return scan.tieRow;
}
