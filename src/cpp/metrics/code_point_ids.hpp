// One query against many targets as bytes: byte-like arguments as they are,
// and a str query with str targets of any storage kind through the query's
// dense ids.  Every metric here compares a query symbol only with a target
// symbol, by equality, so giving each distinct code point of the query its
// own id 1..255 and every other code point 0 (which no query symbol has)
// leaves every result as it is, and the byte kernels serve wide text.
#pragma once

#include <Python.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "metrics/top_k.hpp"

namespace kelvro::metrics {

// Code point -> the query's id through a page table: the high bits of a
// code point pick a page of 256 ids (page 0 is all zeros), the low byte the
// id in it.  Two loads per symbol, no probing.
class CodePointIds {
public:
    // The ids of a str's code points; false when it holds more than 255
    // distinct ones.  query_ids receives its m ids.
    bool build(PyObject* str, std::vector<std::uint8_t>& query_ids);

    // The id of one code unit of a str's storage (kind 1, 2 or 4).
    template <class T>
    std::uint8_t id(T cp) const {
        return id_in(page_of_.data(), pages_.data(), cp);
    }

    // The same lookup as a small value, which a loop keeps in registers.
    class Lookup {
    public:
        template <class T>
        std::uint8_t operator()(T cp) const {
            return id_in(page_of_, pages_, cp);
        }

    private:
        friend class CodePointIds;
        Lookup(const std::uint8_t* page_of, const std::uint8_t* pages)
            : page_of_(page_of), pages_(pages) {}
        const std::uint8_t* page_of_;
        const std::uint8_t* pages_;
    };
    Lookup lookup() const { return Lookup(page_of_.data(), pages_.data()); }

    // out[j] = id of code point j of a str's storage (kind 1, 2 or 4).
    template <class T>
    void map(const T* cps, std::uint64_t n, std::uint8_t* out) const {
        // The tables' addresses are read once: a store through out may
        // alias anything.
        const std::uint8_t* page_of = page_of_.data();
        const std::uint8_t* pages = pages_.data();
        for (std::uint64_t j = 0; j < n; ++j) out[j] = id_in(page_of, pages, cps[j]);
    }

    void map_str(PyObject* str, std::uint8_t* out) const;

private:
    template <class T>
    static std::uint8_t id_in(const std::uint8_t* page_of, const std::uint8_t* pages, T cp) {
        std::uint32_t hi = static_cast<std::uint32_t>(cp) >> 8;
        if constexpr (sizeof(T) == 4) hi = hi < kPages ? hi : kPages;
        return pages[page_of[hi] * 256u + (cp & 0xFFu)];
    }

    // Pages of the whole code space, and one more (always page 0) for any
    // value beyond it.
    static constexpr std::uint32_t kPages = 0x110000 >> 8;
    std::vector<std::uint8_t> page_of_;
    std::vector<std::uint8_t> pages_;
};

// A run of consecutive targets in byte form: targets first .. first +
// count - 1 of the call, `longest` the longest of them.
struct ByteChunk {
    const std::uint8_t* const* data = nullptr;
    const std::uint64_t* lengths = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint64_t longest = 0;
};

// A call's query and targets as bytes for the byte kernels: a byte-like
// query with byte-like targets as they are (borrowed views, one chunk); a
// str query with str targets (at least one of them not byte-like) through
// the query's ids, a chunk of at most kChunkSymbols target symbols (or one
// longer target) at a time, so that the copy stays small.  Runs no Python
// code.
class ByteBatch {
public:
    static constexpr std::uint64_t kChunkSymbols = std::uint64_t(1) << 20;

    // Whether the call has a byte form: false, with nothing kept, when
    // neither road applies or the query has more than 255 distinct code
    // points.
    bool open(PyObject* query, const TargetSequence& seq);

    // Whether the targets are turned into ids (the str road), which costs
    // a pass over every target symbol.
    bool turns_into_ids() const { return ids_road_; }

    const std::uint8_t* query() const { return query_; }
    // The query's ids of code points (the str road).
    const CodePointIds& ids() const { return ids_; }
    std::uint64_t m() const { return m_; }

    // The next chunk, in target order; false once every target was given.
    // A chunk's pointers stay valid until the next call.
    bool next(ByteChunk& chunk);

private:
    const TargetSequence* seq_ = nullptr;
    bool ids_road_ = false;
    const std::uint8_t* query_ = nullptr;
    std::uint64_t m_ = 0;
    std::size_t next_ = 0;
    std::uint64_t longest_ = 0;  // of all targets (byte road)
    CodePointIds ids_;
    std::vector<std::uint8_t> query_ids_;
    std::vector<std::uint8_t> symbols_;
    ByteTargets targets_;
};

}  // namespace kelvro::metrics
