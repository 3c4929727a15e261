// The record order of a Huffman coder: by descending symbol count. Nothing in the system codes with it.
#pragma once

namespace quendra {

// Compares the fourth 32-bit word of two records as an unsigned count: 0 when equal, 1 when the first is
// smaller, -1 when it is larger, so sorting with it puts the largest counts first. The signature fits
// `qsort`.
int qdHuffmanCompareCounts(const void* first, const void* second);

} // namespace quendra
