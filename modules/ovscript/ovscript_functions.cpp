#include "modules/ovscript/ovscript_functions.h"

#include "core/error_macros.h"

static const char *const FUNCTION_NAMES[OVScriptFunctions::FUNC_MAX] = {
#define OVSCRIPT_FUNCTION_NAME(m_enum, m_name) m_name,
	OVSCRIPT_FUNCTION_LIST(OVSCRIPT_FUNCTION_NAME)
#undef OVSCRIPT_FUNCTION_NAME
};

const char *OVScriptFunctions::get_func_name(Function p_func) {
	ERR_FAIL_INDEX_V(p_func, FUNC_MAX, "");
	return FUNCTION_NAMES[p_func];
}

bool OVScriptFunctions::is_deterministic(Function p_func) {
	switch (p_func) {
		case MATH_ISEQUALAPPROX:
		case MATH_ISZEROAPPROX:
		case MATH_LERP_ANGLE:
		case MATH_RANDOMIZE:
		case MATH_RAND:
		case MATH_RANDF:
		case MATH_RANDOM:
		case MATH_SEED:
		case MATH_RANDSEED:
		case OBJ_WEAKREF:
		case FUNC_FUNCREF:
		case IS_INSTANCE_VALID:
			return false;
		default:
			break;
	}
	if (p_func >= TEXT_PRINT && p_func <= HASH) {
		return false;
	}
	if (p_func >= COLORN && p_func <= INSTANCE_FROM_ID) {
		return false;
	}
	return p_func >= 0 && p_func < LEN + 1;
}
