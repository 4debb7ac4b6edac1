// The puzzle sort as first written, the reference the real one must match
// byte for byte (and the benchmark's old figure): a singly linked list
// ending in an empty node, each record inserted before the first node whose
// key is not smaller. A piece of a record at the end stays at the end.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/short_string.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort_engine.h"

namespace testing_support {

inline std::string List_Insertion_Sort(const std::string& file, SortKey key) {
  struct Node {
    Node* next;
    PuzzleRecord record;
  };
  std::vector<std::unique_ptr<Node>> heap;
  heap.push_back(std::make_unique<Node>());
  heap.back()->next = nullptr;
  Node* head = heap.back().get();
  std::size_t n = file.size() / sizeof(PuzzleRecord);
  for (std::size_t i = 0; i < n; ++i) {
    PuzzleRecord read;
    std::memcpy(&read, file.data() + i * sizeof(PuzzleRecord), sizeof(PuzzleRecord));
    Node* previous = nullptr;
    Node* current = head;
    while (current->next &&
           Compare_Text(Sort_Key_Text(current->record, key), Sort_Key_Text(read, key)) < 0) {
      previous = current;
      current = current->next;
    }
    heap.push_back(std::make_unique<Node>());
    Node* node = heap.back().get();
    node->record = read;
    node->next = current;
    if (current == head)
      head = node;
    else
      previous->next = node;
  }
  std::string out;
  for (Node* p = head; p->next; p = p->next)
    out.append(reinterpret_cast<const char*>(&p->record), sizeof(PuzzleRecord));
  return out + file.substr(n * sizeof(PuzzleRecord));
}

}  // namespace testing_support
