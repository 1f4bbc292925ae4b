// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// A fixed number of the newest items, oldest first: its storage is taken once, and a push onto a
// full ring takes the oldest item's place.
template <typename T> class Ring {
public:
    explicit Ring(std::size_t capacity) : _items(capacity) {}

    std::size_t size() const { return _size; }
    std::size_t capacity() const { return _items.size(); }
    bool empty() const { return _size == 0; }

    // Index 0 is the oldest item.
    const T& operator[](std::size_t index) const { return _items[slot(index)]; }
    T& operator[](std::size_t index) { return _items[slot(index)]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[_size - 1]; }
    T& back() { return (*this)[_size - 1]; }

    void push(const T& item) {
        if (_items.empty())
            return;
        if (_size == _items.size()) {
            _items[_first] = item;
            _first = (_first + 1) % _items.size();
        } else {
            _items[slot(_size)] = item;
            ++_size;
        }
    }
    void popFront() {
        _first = (_first + 1) % _items.size();
        --_size;
    }
    void popBack() { --_size; }
    void clear() { _size = _first = 0; }

private:
    std::size_t slot(std::size_t index) const { return (_first + index) % _items.size(); }

    std::vector<T> _items;
    std::size_t _first = 0;
    std::size_t _size = 0;
};
