// The shared top-k builders of the one-query *_top_k functions, and the
// reading of their `targets` argument.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace kelvro {

namespace nb = nanobind;

// Which scores are better: 0 lower (distances), 1 higher (similarities).
enum class TopKOrder : std::uint8_t { lower_is_better = 0, higher_is_better = 1 };

template <class Score>
struct TopKEntry {
    Score score;
    std::uint64_t index;
};

// A new list of (target, score, index) tuples: every target in input order
// when k >= n, else the k best in heap array order (worst kept entry first).
// `targets` holds n borrowed references; entry i belongs to scores[i].
nb::list select_top_k_i64(PyObject* const* targets, const std::vector<std::int64_t>& scores,
                          std::uint64_t k, TopKOrder order);
nb::list select_top_k_f64(PyObject* const* targets, const std::vector<double>& scores,
                          std::uint64_t k, TopKOrder order);

// `targets` read once through the sequence protocol into a tuple of its own
// (TypeError "targets must be a sequence of target sequences" when it is not
// iterable).  Python code that runs later in the call (__len__, __hash__,
// __eq__, __buffer__, ...) may change a caller's list; the tuple's items
// stay what they were, so `items` never dangles.  A one-shot iterator item
// is read once into a list, which stands for it from then on (the cores may
// read an item more than once: its tokens, its length, its prefix).
struct TargetSequence {
    nb::object sequence;  // a tuple
    PyObject** items = nullptr;
    std::size_t size = 0;
};
TargetSequence materialise_targets(nb::handle targets);

// A tuple of the items of `sequence` (a tuple is returned as it is): what
// PySequence_Fast gives, but never the caller's own list.  A `sequence`
// that is not iterable raises TypeError `message`; errors raised while it
// is read propagate.
nb::object owned_tuple(nb::handle sequence, const char* message);

// len() of an object as the interpreter reports it (its error propagates).
std::uint64_t object_length(PyObject* object);

// The number of symbols a pair metric reads from an argument: the bytes of
// a bytes object, the code points of a str, the items of an exact list or
// tuple, else len() (pass a subclass or another iterable through
// materialise_query first: it is read through its own __iter__, whatever
// its __len__ says).
std::uint64_t metric_size(PyObject* object);

// Borrowed byte views of every target of a sequence, in target order, when
// every target is byte-like (bytes, or str of one-byte storage); false, with
// nothing kept, at the first target that is not.
struct ByteTargets {
    std::vector<const std::uint8_t*> data;
    std::vector<std::uint64_t> lengths;
};
bool gather_byte_targets(const TargetSequence& seq, ByteTargets& out);

// The *_top_k functions refuse a single str or bytes as `targets`.
void refuse_single_text_targets(nb::handle targets);

// The call's own copy of a sequence argument that it reads more than once:
// a tuple of the items of a list, of any other iterable and of a one-shot
// iterator (read once), so that Python code run in between (an item's
// __hash__ or __eq__) cannot change what the second reading sees.  bytes,
// str, buffers, tuples and objects that are not iterable are returned as
// they are.
nb::object materialise_query(nb::handle query);

// An iterator that is not itself a str, bytes or buffer: reading it twice
// would see nothing the second time.
bool is_one_shot_iterator(PyObject* object);

}  // namespace kelvro
