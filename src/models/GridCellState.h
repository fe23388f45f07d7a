#pragma once

// How the grid draws one cell of a table tab.
enum class GridCellState { Normal, Edited, Deleted, Inserted };
