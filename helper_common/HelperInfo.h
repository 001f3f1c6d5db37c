// The fields both helpers' global records begin with, in their order. A record lives in one locked
// host memory handle for the plug-in's whole life and is handed to every hook as its refcon.
#pragma once

#include "host_api.h"

#define MSV_HELPER_HEAD_FIELDS                            \
    SPBasicSuite *pica;                                   \
    const AEGP_ItemSuite6 *item_suite;                    \
    const AEGP_UtilitySuite3 *utility_suite;              \
    const AEGP_CompSuite7 *comp_suite;                    \
    const AEGP_LayerSuite8 *layer_suite;                  \
    const AEGP_EffectSuite1 *effect_suite;                \
    const AEGP_StreamSuite4 *stream_suite;                \
    const AEGP_DynamicStreamSuite1 *dynamic_stream_suite; \
    const AEGP_CollectionSuite1 *collection_suite;        \
    AEGP_Command apply_command;                           \
    AEGP_Command remove_command;

namespace helper {

// One entry of a helper's numbered string table.
struct TableString {
    A_long index;
    const char *text;
};

// The text of the entry with that index, or an empty text.
template <std::size_t N>
const char *StringAt(const TableString (&table)[N], A_long index) {
    for (const TableString &s : table) {
        if (s.index == index) return s.text;
    }
    return "";
}

}  // namespace helper
