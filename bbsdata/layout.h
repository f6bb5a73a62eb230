// Record layouts as field tables, and the one codec that follows them.
//
// A record kept in a file is a byte image of exactly T::kSize bytes with
// every field at a fixed offset, little-endian. Its layout is written once,
// as the table TBLAYOUT<T>::Fields, one row a field in file order:
//
//     template <> struct TBLAYOUT<JAMINDEX> {
//         static constexpr TBFIELD Fields[] = {
//             TBField<&JAMINDEX::ToCRC>(0),
//             TBField<&JAMINDEX::HdrOffset>(4),
//         };
//     };
//
// A row gives the field's offset in the image and the member it is kept in;
// its size and kind come from the member's type (a char array is a text, a
// uint8_t array bytes kept as they are, a 16- or 32-bit integer a
// little-endian number). TBDecode and TBEncode both walk the table, so the
// reader and the writer of a record cannot disagree, and neither depends on
// how the compiler lays out the struct. Bytes between and after the fields
// (gaps, reserved tails) are not read, and are written as 0.
//
// A table whose fields overlap, run past kSize or are out of order does not
// compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

enum TBFIELDKIND : uint8_t {
    TB_BYTES, // copied whole, as read
    TB_TEXT,  // copied whole; in memory its last byte is always NUL
    TB_LE16,  // a 16-bit number, little-endian
    TB_LE32,  // a 32-bit number, little-endian
};

struct TBFIELD {
    int32_t Offset; // in the byte image
    int32_t Size;   // bytes, in the image and in memory alike
    TBFIELDKIND Kind;
    void* (*Member)(void* record); // where the field is kept in a record
};

// The layout of record type T: a static constexpr TBFIELD Fields[] (and, for
// the TriBBS records with a flag area, the number of its defined bits).
template <class T> struct TBLAYOUT;

template <class T>
concept TBLaidOut = requires {
    TBLAYOUT<T>::Fields;
};

// Little-endian field access on a byte image, for the codec and for code that
// checks file images.
int16_t TBGet16(const uint8_t* image, int32_t offset);
int32_t TBGet32(const uint8_t* image, int32_t offset);
void TBPut16(uint8_t* image, int32_t offset, int16_t v);
void TBPut32(uint8_t* image, int32_t offset, int32_t v);

// The codec over a table: fills the fields of a record from an image, or
// makes the whole image (size bytes) from a record.
void TBDecodeFields(const TBFIELD* fields, size_t count, void* record, const uint8_t* image);
void TBEncodeFields(const TBFIELD* fields, size_t count, const void* record, int32_t size,
                    uint8_t* image);

namespace tblayout {

template <class C, class V> C class_of(V C::*);
template <auto M> using Class = decltype(class_of(M));
template <auto M> using Value = std::remove_reference_t<decltype(std::declval<Class<M>&>().*M)>;

template <auto M> void* member(void* record) {
    return &(static_cast<Class<M>*>(record)->*M);
}

template <class V> consteval TBFIELDKIND kind_of() {
    using E = std::remove_all_extents_t<V>;
    if constexpr (std::is_array_v<V> && std::is_same_v<E, char>)
        return TB_TEXT;
    else if constexpr (std::is_array_v<V> && std::is_same_v<E, uint8_t>)
        return TB_BYTES;
    else if constexpr (std::is_integral_v<V> && sizeof(V) == 2)
        return TB_LE16;
    else if constexpr (std::is_integral_v<V> && sizeof(V) == 4)
        return TB_LE32;
    else
        static_assert(sizeof(V) == 0, "a field is a char or uint8_t array or a 16/32-bit integer");
}

template <class T> consteval bool fits() {
    int32_t end = 0;
    for (const TBFIELD& f : TBLAYOUT<T>::Fields) {
        if (f.Offset < end || f.Size < 1) return false;
        end = f.Offset + f.Size;
    }
    return end <= T::kSize;
}

} // namespace tblayout

// One row of a table: the member M, at `offset` in the image.
template <auto M> consteval TBFIELD TBField(int32_t offset) {
    using V = tblayout::Value<M>;
    return TBFIELD{offset, int32_t(sizeof(V)), tblayout::kind_of<V>(), &tblayout::member<M>};
}

// The offset in the image of member M, from its record's table (-1 when the
// table has no row for it): for code that writes a single field in place.
// Not usable in a constant expression: the compilers do not all compare
// function addresses there.
template <auto M> int32_t TBOffsetOf() {
    int32_t at = -1;
    for (const TBFIELD& f : TBLAYOUT<tblayout::Class<M>>::Fields)
        if (f.Member == &tblayout::member<M>) at = f.Offset;
    return at;
}

template <TBLaidOut T> void TBDecode(T& r, const uint8_t* image) {
    static_assert(tblayout::fits<T>(), "the fields overlap, are out of order or pass kSize");
    TBDecodeFields(TBLAYOUT<T>::Fields, std::size(TBLAYOUT<T>::Fields), &r, image);
}

template <TBLaidOut T> void TBEncode(const T& r, uint8_t* image) {
    static_assert(tblayout::fits<T>(), "the fields overlap, are out of order or pass kSize");
    TBEncodeFields(TBLAYOUT<T>::Fields, std::size(TBLAYOUT<T>::Fields), &r, T::kSize, image);
}
