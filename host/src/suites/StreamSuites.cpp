// "AEGP Stream Suite" and "AEGP Dynamic Stream Suite": stream references, values and expressions.
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- Stream ------------------------------------------------------------------------------------

A_Err AEGP_GetNewLayerStream(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_LayerStream which,
                             AEGP_StreamRefH *stream) {
    Layer *l = layerOf(h, layer, "AEGP_GetNewLayerStream");
    if (!l || missing(h, stream, "AEGP_GetNewLayerStream")) return A_Err_PARAMETER;
    *stream = nullptr;
    // Only these transform streams can be opened here; every other AEGP_LayerStream value is
    // rejected.
    switch (which) {
    case AEGP_LayerStream_ANCHORPOINT:
    case AEGP_LayerStream_POSITION:
    case AEGP_LayerStream_SCALE:
    case AEGP_LayerStream_ROTATION:
    case AEGP_LayerStream_OPACITY:
    case AEGP_LayerStream_ORIENTATION:
    case AEGP_LayerStream_ROTATE_X:
    case AEGP_LayerStream_ROTATE_Y: break;
    default: return A_Err_PARAMETER;
    }
    *stream = h.newStreamRef(l->transformStream(which));
    return A_Err_NONE;
}

A_Err AEGP_GetNewEffectStreamByIndex(HostImpl &h, AEGP_PluginID, AEGP_EffectRefH effect, PF_ParamIndex index,
                                     AEGP_StreamRefH *stream) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_GetNewEffectStreamByIndex");
    if (!e || missing(h, stream, "AEGP_GetNewEffectStreamByIndex")) return A_Err_PARAMETER;
    *stream = nullptr;
    // Valid indexes run from 1 to paramCount() - 1. With paramCount() of 4, indexes 1, 2 and 3 are
    // accepted, while 0 and 4 are refused.
    if (index < 1 || index >= e->paramCount()) return A_Err_PARAMETER;
    *stream = h.newStreamRef(e->stream(index));
    return A_Err_NONE;
}

A_Err AEGP_DisposeStream(HostImpl &h, AEGP_StreamRefH stream) {
    StreamRefRecord *r = h.streamRefs.find(stream, "AEGP_DisposeStream");
    if (!r) return A_Err_PARAMETER;
    // The record is kept and only marked as disposed, not removed from streamRefs.
    r->disposed = true;
    return A_Err_NONE;
}

A_Err AEGP_CanVaryOverTime(HostImpl &h, AEGP_StreamRefH stream, A_Boolean *can) {
    Stream *s = streamOf(h, stream, "AEGP_CanVaryOverTime");
    if (!s || missing(h, can, "AEGP_CanVaryOverTime")) return A_Err_PARAMETER;
    *can = s->canVaryOverTime();
    return A_Err_NONE;
}

A_Err AEGP_GetNewStreamValue(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_LTimeMode, const A_Time *time,
                             A_Boolean preExpression, AEGP_StreamValue *value) {
    Stream *s = streamOf(h, stream, "AEGP_GetNewStreamValue");
    if (!s || missing(h, value, "AEGP_GetNewStreamValue")) return A_Err_PARAMETER;
    // Streams without a value, such as groups, are refused before anything is written to *value.
    if (!s->hasValue()) return A_Err_PARAMETER;
    value->streamH = stream;
    // Layer time is composition time in this host, so both time modes read the same instant.
    value->val = preExpression ? s->value() : h.expressions.value(*s, time ? *time : A_Time{0, 1});
    // Counts the values handed out on this reference. streamOf has already found the record, so
    // this lookup does not return null.
    ++h.streamRefs.find(stream, "AEGP_GetNewStreamValue")->values;
    return A_Err_NONE;
}

A_Err AEGP_DisposeStreamValue(HostImpl &h, AEGP_StreamValue *value) {
    if (missing(h, value, "AEGP_DisposeStreamValue")) return A_Err_PARAMETER;
    // lookup is used here, which reports nothing itself, so the two failures below can carry their
    // own messages.
    StreamRefRecord *r = h.streamRefs.lookup(value->streamH);
    if (!r) {
        h.problem("AEGP_DisposeStreamValue: the value was not handed out by the host");
        return A_Err_PARAMETER;
    }
    // The count is kept per reference, so a dispose with no matching handed-out value is caught
    // here as a double dispose.
    if (r->values == 0) {
        h.problem("AEGP_DisposeStreamValue: stream value disposed twice");
        return A_Err_PARAMETER;
    }
    --r->values;
    return A_Err_NONE;
}

// Snapshots value, expression text, enabled state and dynamic flags together, so one undo restores
// all four whichever was changed.
void recordStreamEdit(HostImpl &h, Stream *s) {
    // When continuesEdit reports true, no new snapshot is taken, and the earlier one stays the
    // point that undo returns to.
    if (h.project.continuesEdit(s)) return;
    h.project.recordEdit(
        [&project = h.project, s, value = s->value(), text = s->expression(), on = s->expressionEnabled(),
         flags = s->dynamicFlags()] {
            // The stream may be gone by the time undo runs; in that case the step does nothing.
            if (!project.isLive(s)) return;
            s->setValue(value);
            s->setExpression(text);
            s->setExpressionEnabled(on);
            s->setDynamicFlags(flags);
        },
        s);
}

A_Err AEGP_SetStreamValue(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_StreamValue *value) {
    Stream *s = streamOf(h, stream, "AEGP_SetStreamValue");
    if (!s || missing(h, value, "AEGP_SetStreamValue")) return A_Err_PARAMETER;
    if (!s->hasValue()) return A_Err_PARAMETER;
    // The snapshot must be taken before setValue, since the lambda captures s->value() at the
    // moment it is recorded.
    recordStreamEdit(h, s);
    s->setValue(value->val);
    return A_Err_NONE;
}

A_Err AEGP_GetExpressionState(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean *enabled) {
    Stream *s = streamOf(h, stream, "AEGP_GetExpressionState");
    if (!s || missing(h, enabled, "AEGP_GetExpressionState")) return A_Err_PARAMETER;
    *enabled = s->expressionEnabled();
    return A_Err_NONE;
}

A_Err AEGP_SetExpressionState(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean enabled) {
    Stream *s = streamOf(h, stream, "AEGP_SetExpressionState");
    if (!s) return A_Err_PARAMETER;
    // The snapshot is taken only after both checks pass, so a rejected call records no undo step.
    if (!s->hasValue()) return A_Err_PARAMETER;  // groups and buttons carry no expression
    recordStreamEdit(h, s);
    s->setExpressionEnabled(enabled != 0);
    return A_Err_NONE;
}

A_Err AEGP_GetExpression(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_MemHandle *expression) {
    Stream *s = streamOf(h, stream, "AEGP_GetExpression");
    if (!s || missing(h, expression, "AEGP_GetExpression")) return A_Err_PARAMETER;
    *expression = nullptr;
    const std::string &text = s->expression();
    // One extra byte is allocated for the terminator, so an empty expression gives a one-byte
    // handle holding just '\0'.
    void *mem = h.handles.create(text.size() + 1, true, true, "expression");
    if (!mem) return A_Err_ALLOC;
    // Copies straight into the cell's data without a lock call, including the terminating '\0'.
    std::memcpy(static_cast<HandleCell *>(mem)->data, text.c_str(), text.size() + 1);
    *expression = static_cast<AEGP_MemHandle>(mem);
    return A_Err_NONE;
}

A_Err AEGP_SetExpression(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, const A_char *expression) {
    Stream *s = streamOf(h, stream, "AEGP_SetExpression");
    if (!s || missing(h, expression, "AEGP_SetExpression")) return A_Err_PARAMETER;
    // Streams without a value carry no expression and are refused before any snapshot is taken.
    if (!s->hasValue()) return A_Err_PARAMETER;
    recordStreamEdit(h, s);
    s->setExpression(expression);
    return A_Err_NONE;
}

// ---- Dynamic stream ------------------------------------------------------------------------------

A_Err AEGP_GetNewStreamRefForLayer(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_StreamRefH *stream) {
    Layer *l = layerOf(h, layer, "AEGP_GetNewStreamRefForLayer");
    if (!l || missing(h, stream, "AEGP_GetNewStreamRefForLayer")) return A_Err_PARAMETER;
    *stream = h.newStreamRef(l->ownStream());
    return A_Err_NONE;
}

A_Err AEGP_GetDynamicStreamFlags(HostImpl &h, AEGP_StreamRefH stream, AEGP_DynStreamFlags *flags) {
    Stream *s = streamOf(h, stream, "AEGP_GetDynamicStreamFlags");
    if (!s || missing(h, flags, "AEGP_GetDynamicStreamFlags")) return A_Err_PARAMETER;
    *flags = s->dynamicFlags();
    return A_Err_NONE;
}

A_Err AEGP_SetDynamicStreamFlag(HostImpl &h, AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                                A_Boolean set) {
    Stream *s = streamOf(h, stream, "AEGP_SetDynamicStreamFlag");
    if (!s) return A_Err_PARAMETER;
    // A mask with one bit set satisfies flag & (flag - 1) == 0. For example, 4 & 3 is 0 and is
    // accepted, while 6 & 5 is 4 and is rejected.
    if (flag == 0 || (flag & (flag - 1)) != 0) return A_Err_PARAMETER;  // exactly one flag
    // With undoable false no snapshot is taken, and the change cannot be undone through the
    // project.
    if (undoable) recordStreamEdit(h, s);
    s->setDynamicFlags(set ? (s->dynamicFlags() | flag) : (s->dynamicFlags() & ~flag));
    return A_Err_NONE;
}

}  // namespace impl

// Lists the stream calls once, so that each stream suite version receives the same functions.
#define MSV_STREAM_SLOTS(t, v)                                        \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewLayerStream);         \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewEffectStreamByIndex); \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_DisposeStream);             \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_CanVaryOverTime);           \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewStreamValue);         \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_DisposeStreamValue);        \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetStreamValue);            \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetExpressionState);        \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetExpressionState);        \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetExpression);             \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetExpression)

#define MSV_DYNAMIC_STREAM_SLOTS(t, v)                                     \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_GetNewStreamRefForLayer); \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_GetDynamicStreamFlags);   \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_SetDynamicStreamFlag)

// Versions 4, 7, 8 and 9 of the stream suite, and versions 1 to 3 of the dynamic stream suite, all
// share these implementations.
void fillStreamSuites(SuiteTables &t) {
    MSV_STREAM_SLOTS(t.StreamSuite4, 4);
    MSV_STREAM_SLOTS(t.StreamSuite7, 7);
    MSV_STREAM_SLOTS(t.StreamSuite8, 8);
    MSV_STREAM_SLOTS(t.StreamSuite9, 9);
    MSV_DYNAMIC_STREAM_SLOTS(t.DynamicStreamSuite1, 1);
    MSV_DYNAMIC_STREAM_SLOTS(t.DynamicStreamSuite2, 2);
    MSV_DYNAMIC_STREAM_SLOTS(t.DynamicStreamSuite3, 3);
}

}  // namespace msv::host
