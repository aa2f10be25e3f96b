/*
 * Keeps key-value pairs in one vector, and single members likewise in a second container. Lookups
 * scan from the front with ==, so keys need equality but neither a hash nor an ordering. Insertion
 * looks for a match first and appends only when there is none, which keeps entries unique and
 * iteration in order of first addition. Adding or removing an entry can move the others, so
 * pointers, references and iterators taken earlier must not be used after such a change.
 */
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace pravik {

// A small map that keeps its keys in the order they were first added. Boards, extension boards
// and their channels are listed everywhere in that order, and there are only ever a handful of
// entries, so a linear scan beats hashing and keeps iteration order obvious.
template <typename K, typename V>
class OrderedMap {
  public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // The key is writable through this iterator; changing it to one already present would leave an
    // entry that lookups never reach.
    [[nodiscard]] iterator find(const K& key) {
        return std::find_if(_items.begin(), _items.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    [[nodiscard]] const_iterator find(const K& key) const {
        return std::find_if(_items.begin(), _items.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    [[nodiscard]] bool contains(const K& key) const { return find(key) != _items.end(); }

    // Replacing keeps the key's original position.
    void insertOrAssign(const K& key, V value) {
        auto it = find(key);
        if (it != _items.end()) {
            it->second = std::move(value);
        } else {
            _items.emplace_back(key, std::move(value));
        }
    }
    // A missing key is added at the end with a value-initialized V, so even a plain read can grow
    // the map; get() looks without adding.
    V& operator[](const K& key) {
        auto it = find(key);
        if (it != _items.end()) {
            return it->second;
        }
        return _items.emplace_back(key, V{}).second;
    }
    // Null when the key is missing; otherwise points at the value inside the vector.
    [[nodiscard]] const V* get(const K& key) const {
        auto it = find(key);
        return it == _items.end() ? nullptr : &it->second;
    }
    [[nodiscard]] V* get(const K& key) {
        auto it = find(key);
        return it == _items.end() ? nullptr : &it->second;
    }
    bool remove(const K& key) {
        auto it = find(key);
        if (it == _items.end()) {
            return false;
        }
        // Later entries move up and keep their order. A key removed and added again goes to the
        // end.
        _items.erase(it);
        return true;
    }
    template <typename Pred>
    void removeIf(Pred pred) {
        // The predicate sees the key alone, not the value.
        std::erase_if(_items, [&](const value_type& item) { return pred(item.first); });
    }

    [[nodiscard]] std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(_items.size());
        for (const auto& item : _items) {
            out.push_back(item.first);
        }
        return out;
    }
    [[nodiscard]] bool empty() const { return _items.empty(); }
    [[nodiscard]] std::size_t size() const { return _items.size(); }
    void clear() { _items.clear(); }
    iterator begin() { return _items.begin(); }
    iterator end() { return _items.end(); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    // Order counts: the same entries added in a different order compare unequal.
    bool operator==(const OrderedMap&) const = default;

  private:
    std::vector<value_type> _items;
};

// A set that keeps its members in the order they were first added.
template <typename T>
class OrderedSet {
  public:
    // False for a duplicate, which stays at its first position.
    bool insert(const T& value) {
        if (contains(value)) {
            return false;
        }
        _items.push_back(value);
        return true;
    }
    // Members are unique, so this erases one at most; true when the value was there.
    bool remove(const T& value) { return std::erase(_items, value) > 0; }
    [[nodiscard]] bool contains(const T& value) const {
        return std::find(_items.begin(), _items.end(), value) != _items.end();
    }
    [[nodiscard]] bool empty() const { return _items.empty(); }
    [[nodiscard]] std::size_t size() const { return _items.size(); }
    [[nodiscard]] const std::vector<T>& items() const { return _items; }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }
    bool operator==(const OrderedSet&) const = default;

  private:
    std::vector<T> _items;
};

}  // namespace pravik
