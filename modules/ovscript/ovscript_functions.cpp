// The built-in functions. Each case reads its arguments through the count checked
// up front (the table in arg_count_range), so no case reads an argument that was
// not passed. Failures set r_error and leave the documented result in r_ret; the
// interpreter reports the error and the script sees the result.

#include "modules/ovscript/ovscript_functions.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/func_ref.h"
#include "core/io/json.h"
#include "core/io/marshalls.h"
#include "core/math/color.h"
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/object.h"
#include "core/os/os.h"
#include "core/pool_vector.h"
#include "core/print_string.h"
#include "core/reference.h"
#include "core/variant_parser.h"

#include <atomic>
#include <cmath>

// Implements the script built-ins as one large switch over a function enum. A call passes first
// through the index check and the argument count check, and then its case converts the raw
// Variants and writes the result. The name table and the enum must stay in the same order, since
// names are found by plain index. Loading resources and turning instances into dictionaries and
// back is left to hooks installed from outside, and an unset hook is handled as a failure or a nil
// result. The random functions go through the engine's shared generator, except the seeded one,
// which works from its argument alone.
static const char *const FUNCTION_NAMES[OVScriptFunctions::FUNC_MAX] = {
#define OVSCRIPT_FUNCTION_NAME(m_enum, m_name) m_name,
	OVSCRIPT_FUNCTION_LIST(OVSCRIPT_FUNCTION_NAME)
#undef OVSCRIPT_FUNCTION_NAME
};

// One set for the whole process. The cases that use a hook test it first, so built-ins may run
// before set_hooks() has been called.
static OVScriptFunctions::Hooks hooks;

// Replaces the whole set: a hook left empty in p_hooks is unset afterwards, even if an earlier
// call had installed it.
void OVScriptFunctions::set_hooks(const Hooks &p_hooks) {
	hooks = p_hooks;
}

// A value outside the table is reported as an error and answers an empty string, so the caller
// always gets a valid pointer.
const char *OVScriptFunctions::get_func_name(Function p_func) {
	ERR_FAIL_INDEX_V(p_func, FUNC_MAX, "");
	return FUNCTION_NAMES[p_func];
}

// Tells whether equal arguments can be relied on to give equal results without side effects. The
// two range tests below depend on the enum order, so a function inserted between their end points
// becomes non-deterministic without being named here.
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
	// Leaves FUNC_MAX and any value past LEN answering false, so a function added to the enum
	// after LEN is not treated as deterministic until this bound changes.
	return p_func >= 0 && p_func < LEN + 1;
}

// Accepted argument counts; -1 as the maximum means any number.
static void arg_count_range(OVScriptFunctions::Function p_func, int &r_min, int &r_max) {
	using F = OVScriptFunctions;
	// Functions not listed take exactly one argument, so a new built-in with any other count needs
	// its own entry, or its case could read past the arguments passed.
	switch (p_func) {
		case F::MATH_RANDOMIZE:
		case F::MATH_RAND:
		case F::MATH_RANDF:
		case F::PRINT_STACK:
		case F::GET_STACK:
			r_min = r_max = 0;
			return;
		case F::MATH_ATAN2:
		case F::MATH_FMOD:
		case F::MATH_FPOSMOD:
		case F::MATH_POSMOD:
		case F::MATH_POW:
		case F::MATH_ISEQUALAPPROX:
		case F::MATH_EASE:
		case F::MATH_STEPIFY:
		case F::MATH_RANDOM:
		case F::MATH_POLAR2CARTESIAN:
		case F::MATH_CARTESIAN2POLAR:
		case F::LOGIC_MAX:
		case F::LOGIC_MIN:
		case F::FUNC_FUNCREF:
		case F::TYPE_CONVERT:
			r_min = r_max = 2;
			return;
		case F::MATH_LERP:
		case F::MATH_LERP_ANGLE:
		case F::MATH_INVERSE_LERP:
		case F::MATH_SMOOTHSTEP:
		case F::MATH_MOVE_TOWARD:
		case F::MATH_DECTIME:
		case F::MATH_WRAP:
		case F::MATH_WRAPF:
		case F::LOGIC_CLAMP:
			r_min = r_max = 3;
			return;
		case F::MATH_RANGE_LERP:
			r_min = r_max = 5;
			return;
		case F::TEXT_STR:
			r_min = 1;
			r_max = -1;
			return;
		case F::TEXT_PRINT:
		case F::TEXT_PRINT_TABBED:
		case F::TEXT_PRINT_SPACED:
		case F::TEXT_PRINTERR:
		case F::TEXT_PRINTRAW:
		case F::TEXT_PRINT_DEBUG:
			r_min = 0;
			r_max = -1;
			return;
		case F::VAR_TO_BYTES:
		case F::BYTES_TO_VAR:
		case F::COLORN:
			r_min = 1;
			r_max = 2;
			return;
		case F::GEN_RANGE:
			r_min = 1;
			r_max = 3;
			return;
		case F::COLOR8:
			r_min = 3;
			r_max = 4;
			return;
		default:
			r_min = r_max = 1;
			return;
	}
}

// Sends a message through the engine's translate hook if there is one, and otherwise returns the
// text unchanged.
static String translated(const char *p_text) {
	if (object_script_hooks.translate) {
		return String(object_script_hooks.translate(StringName(p_text)));
	}
	return String(p_text);
}

// Fills in the error only. Each caller must also set r_ret, because some failures answer nil and
// others a message the script can read.
static void invalid_argument(Variant::CallError &r_error, int p_argument, Variant::Type p_expected) {
	r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
	r_error.argument = p_argument;
	r_error.expected = p_expected;
}

// Joins the stringified arguments with the separator between them, never before the first or after
// the last. With no arguments, as in a bare print(), the result is an empty string; a null
// separator joins them directly.
static String concat_args(const Variant **p_args, int p_count, const char *p_separator) {
	if (p_count == 1) {
		return p_args[0]->stringify();
	}
	String text;
	for (int i = 0; i < p_count; i++) {
		if (i > 0 && p_separator) {
			text += p_separator;
		}
		text += p_args[i]->stringify();
	}
	return text;
}

// The list range() describes, which the 'for' loop over range() also walks.
static bool make_range(int64_t p_from, int64_t p_to, int64_t p_step, Array &r_array) {
	int64_t count = 0;
	// The end is exclusive, and subtracting 1 before dividing makes the count round up. From 0 to
	// 10 by 3 gives (10 - 0 - 1) / 3 + 1 = 4 values: 0, 3, 6, 9. A step that points away from the
	// end leaves the count at 0, which is an empty list and not a failure.
	if (p_step > 0 && p_from < p_to) {
		count = (p_to - p_from - 1) / p_step + 1;
	} else if (p_step < 0 && p_from > p_to) {
		// The same count with the signs turned: from 5 to 0 by -2 gives (5 - 0 - 1) / 2 + 1 = 3
		// values: 5, 3, 1.
		count = (p_from - p_to - 1) / (-p_step) + 1;
	}
	// Array sizes are int, so the count is checked before it is narrowed; a larger one would wrap
	// to a wrong size.
	if (count > int64_t(INT32_MAX) || r_array.resize(int(count)) != OK) {
		return false;
	}
	int64_t value = p_from;
	for (int64_t i = 0; i < count; i++) {
		r_array[int(i)] = value;
		value += p_step;
	}
	return true;
}

// The output step of the PCG generator: mixes the 64-bit state down to 32 bits, then rotates them
// right by the state's top five bits.
static uint32_t pcg_output(uint64_t p_old) {
	uint32_t xorshifted = uint32_t(((p_old >> 18u) ^ p_old) >> 27u);
	uint32_t rot = uint32_t(p_old >> 59u);
	// The mask keeps the left shift within 0 to 31. Without it a rotation of 0 would shift a
	// 32-bit value by 32, which is undefined.
	return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

// Exposes the same table that call() enforces, so a caller checking counts ahead of time agrees
// with the check at run time.
void OVScriptFunctions::get_argument_count_range(Function p_func, int &r_min, int &r_max) {
	arg_count_range(p_func, r_min, r_max);
}

// Runs one built-in. p_args must hold p_arg_count valid pointers; the count is checked here, but
// types are checked inside each case, and many numeric cases simply convert whatever they get.
void OVScriptFunctions::call(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error) {
	// Cases write r_error only when they fail, so success has to be set first or an error from an
	// earlier call would remain.
	r_error.error = Variant::CallError::CALL_OK;
	if (p_func == FUNC_MAX) {
		ERR_FAIL();
	}
	ERR_FAIL_INDEX(int(p_func), int(FUNC_MAX));
	if (p_arg_count < 0) {
		p_arg_count = 0;
	}
	int min_args = 0;
	int max_args = 0;
	arg_count_range(p_func, min_args, max_args);
	// On a count error both argument and expected carry the violated limit, here the minimum,
	// rather than an argument index and a type.
	if (p_arg_count < min_args) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = min_args;
		r_error.expected = min_args;
		r_ret = Variant();
		return;
	}
	// A negative maximum marks a function with no upper limit, so the test must be skipped for it.
	if (max_args >= 0 && p_arg_count > max_args) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
		r_error.argument = max_args;
		r_error.expected = max_args;
		r_ret = Variant();
		return;
	}

	const Variant *const *a = p_args;
	// Reads an argument as a double without checking its type or its index; the index is covered
	// by the count check above.
	auto real = [a](int i) { return double(*a[i]); };

	switch (p_func) {
		case MATH_SIN:
			r_ret = std::sin(real(0));
			return;
		case MATH_COS:
			r_ret = std::cos(real(0));
			return;
		case MATH_TAN:
			r_ret = std::tan(real(0));
			return;
		case MATH_SINH:
			r_ret = std::sinh(real(0));
			return;
		case MATH_COSH:
			r_ret = std::cosh(real(0));
			return;
		case MATH_TANH:
			r_ret = std::tanh(real(0));
			return;
		case MATH_ASIN:
			r_ret = std::asin(real(0));
			return;
		case MATH_ACOS:
			r_ret = std::acos(real(0));
			return;
		case MATH_ATAN:
			r_ret = std::atan(real(0));
			return;
		case MATH_ATAN2:
			r_ret = std::atan2(real(0), real(1));
			return;
		case MATH_SQRT:
			r_ret = std::sqrt(real(0));
			return;
		case MATH_FMOD:
			r_ret = std::fmod(real(0), real(1));
			return;
		case MATH_FPOSMOD: {
			double b = real(1);
			double r = std::fmod(real(0), b);
			// fmod takes the sign of the dividend, so a result whose sign differs from the
			// divisor's is moved up or down by one divisor. For -1 and 3, fmod gives -1 and the
			// result is 2.
			if ((r < 0 && b > 0) || (b < 0 && r > 0)) {
				r += b;
			}
			// Adding 0.0 turns a negative zero into a positive one; fmod(-3, 3) is -0.0, and the
			// script gets 0.0.
			r_ret = r + 0.0;
			return;
		}
		case MATH_POSMOD: {
			int64_t x = int64_t(*a[0]);
			int64_t b = int64_t(*a[1]);
			// Both cases must be caught before the % below: dividing by zero is undefined, and
			// INT64_MIN divided by -1 has a quotient too large for 64 bits.
			if (b == 0 || (b == -1 && x == INT64_MIN)) {
				// No remainder is defined; 0 keeps the script running.
				r_ret = int64_t(0);
				return;
			}
			int64_t r = x % b;
			// Gives the result the sign of the divisor: -7 and 3 leave -1, which becomes 2, while
			// 7 and -3 leave 1, which becomes -2.
			if ((r < 0 && b > 0) || (b < 0 && r > 0)) {
				r += b;
			}
			r_ret = r;
			return;
		}
		case MATH_FLOOR:
			r_ret = std::floor(real(0));
			return;
		case MATH_CEIL:
			r_ret = std::ceil(real(0));
			return;
		case MATH_ROUND: {
			double x = real(0);
			// Rounds halves away from zero by mirroring negative input: -2.5 becomes -floor(3.0) =
			// -3, where floor(x + 0.5) alone would give -2.
			r_ret = x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
			return;
		}
		case MATH_ABS:
			if (a[0]->get_type() == Variant::INT) {
				int64_t i = int64_t(*a[0]);
				// Negates in unsigned arithmetic, because negating INT64_MIN as a signed value is
				// undefined. That one input comes back as itself, still negative.
				r_ret = int64_t(i < 0 ? uint64_t(0) - uint64_t(i) : uint64_t(i));
			} else if (a[0]->get_type() == Variant::REAL) {
				r_ret = std::fabs(real(0));
			} else {
				invalid_argument(r_error, 0, Variant::REAL);
				r_ret = Variant();
			}
			return;
		case MATH_SIGN:
			if (a[0]->get_type() == Variant::INT) {
				int64_t i = int64_t(*a[0]);
				r_ret = int64_t(i < 0 ? -1 : (i > 0 ? 1 : 0));
			} else if (a[0]->get_type() == Variant::REAL) {
				// The value is narrowed to float before the comparison, so a magnitude too small
				// for float, such as 1e-50, has sign 0. NaN also gives 0, since both comparisons
				// fail.
				float f = float(real(0));
				r_ret = f < 0.0f ? -1.0 : (f > 0.0f ? 1.0 : 0.0);
			} else {
				invalid_argument(r_error, 0, Variant::REAL);
				r_ret = Variant();
			}
			return;
		case MATH_POW:
			r_ret = std::pow(real(0), real(1));
			return;
		case MATH_LOG:
			r_ret = std::log(real(0));
			return;
		case MATH_EXP:
			r_ret = std::exp(real(0));
			return;
		case MATH_ISNAN:
			r_ret = std::isnan(real(0));
			return;
		case MATH_ISINF:
			// The bound is the largest finite double, so only the infinities exceed it; NaN
			// compares false.
			r_ret = std::fabs(real(0)) > 1.7976931348623157e308;
			return;
		case MATH_ISEQUALAPPROX: {
			float x = float(real(0));
			float y = float(real(1));
			// Needed for equal infinities, whose difference is NaN and would fail the tolerance
			// test.
			if (x == y) {
				r_ret = true;
				return;
			}
			// The tolerance scales with the first argument only, with a floor of 0.00001 for small
			// values. For 1000 it is 0.01, so 1000 and 1000.005 count as equal.
			float tolerance = std::fabs(x) * 0.00001f;
			if (tolerance < 0.00001f) {
				tolerance = 0.00001f;
			}
			r_ret = std::fabs(x - y) < tolerance;
			return;
		}
		case MATH_ISZEROAPPROX:
			r_ret = std::fabs(float(real(0))) < 0.00001f;
			return;
		case MATH_EASE: {
			double x = real(0);
			double c = real(1);
			x = x < 0 ? 0 : (x > 1 ? 1 : x);
			// Positive curves bend one way: with x = 0.5, a curve of 2 gives 0.25 and a curve of
			// 0.5 gives 1 - 0.5^2 = 0.75. Negative curves ease both ends, each half scaled to its
			// own 0 to 1 range: a curve of -2 gives 0.125 at x = 0.25 and 0.875 at x = 0.75. A
			// curve of 0 always gives 0.
			if (c > 0) {
				r_ret = c < 1.0 ? 1.0 - std::pow(1.0 - x, 1.0 / c) : std::pow(x, c);
			} else if (c < 0) {
				c = -c;
				r_ret = x < 0.5 ? std::pow(x * 2.0, c) * 0.5 : (1.0 - std::pow(1.0 - (x - 0.5) * 2.0, c)) * 0.5 + 0.5;
			} else {
				r_ret = 0.0;
			}
			return;
		}
		case MATH_DECIMALS:
		case MATH_STEP_DECIMALS: {
			if (p_func == MATH_DECIMALS) {
				static std::atomic<bool> warned{ false };
				// The atomic exchange lets exactly one caller see false, so the warning appears
				// once per process even with several threads.
				if (!warned.exchange(true)) {
					WARN_PRINT("This method has been deprecated and will be removed in the future");
				}
			}
			// The engine's rule, which also answers NaN and magnitudes beyond 32 bits.
			r_ret = int64_t(Math::step_decimals(real(0)));
			return;
		}
		case MATH_STEPIFY: {
			double x = real(0);
			double step = real(1);
			// Snaps to the nearest multiple: 8 with step 5 gives floor(2.1) * 5 = 10. A step of 0
			// returns the value unchanged and avoids the division.
			r_ret = step != 0 ? std::floor(x / step + 0.5) * step : x;
			return;
		}
		case MATH_LERP: {
			const Variant::Type t = a[0]->get_type();
			const float w = float(real(2));
			// The component-wise branches need both ends to be of the same type; any other pair
			// falls through to plain numbers. The weight is not clamped, so values outside 0 to 1
			// extrapolate. Vectors and colours use it as float, numbers as double.
			if (t == a[1]->get_type() && t == Variant::VECTOR2) {
				Vector2 from = *a[0];
				Vector2 to = *a[1];
				r_ret = Vector2((to.x - from.x) * w + from.x, (to.y - from.y) * w + from.y);
			} else if (t == a[1]->get_type() && t == Variant::VECTOR3) {
				Vector3 from = *a[0];
				Vector3 to = *a[1];
				r_ret = Vector3((to.x - from.x) * w + from.x, (to.y - from.y) * w + from.y, (to.z - from.z) * w + from.z);
			} else if (t == a[1]->get_type() && t == Variant::COLOR) {
				Color from = *a[0];
				Color to = *a[1];
				r_ret = Color((to.r - from.r) * w + from.r, (to.g - from.g) * w + from.g, (to.b - from.b) * w + from.b, (to.a - from.a) * w + from.a);
			} else {
				double from = real(0);
				r_ret = (real(1) - from) * real(2) + from;
			}
			return;
		}
		case MATH_LERP_ANGLE: {
			const double tau = 6.283185307179586;
			double from = real(0);
			double d = std::fmod(real(1) - from, tau);
			// The bracket is the shortest signed turn. From 0 to 4.712 (three quarters of a
			// circle), 2d wraps to about 3.142, and subtracting d leaves -1.571, a quarter turn
			// backwards.
			r_ret = from + (std::fmod(2.0 * d, tau) - d) * real(2);
			return;
		}
		case MATH_INVERSE_LERP:
			r_ret = (real(2) - real(0)) / (real(1) - real(0));
			return;
		case MATH_RANGE_LERP:
			// Arguments are the value, the input start and stop, then the output start and stop:
			// 75 in 0 to 100 mapped onto -1 to 1 gives 0.75 * 2 - 1 = 0.5.
			r_ret = (real(0) - real(1)) / (real(2) - real(1)) * (real(4) - real(3)) + real(3);
			return;
		case MATH_SMOOTHSTEP: {
			double from = real(0);
			double to = real(1);
			float ff = float(from);
			float ft = float(to);
			float tolerance = std::fabs(ff) * 0.00001f;
			if (tolerance < 0.00001f) {
				tolerance = 0.00001f;
			}
			// Ends that are nearly equal would make the division below blow up, so the lower end
			// itself is returned instead.
			if (ff == ft || std::fabs(ff - ft) < tolerance) {
				r_ret = from;
				return;
			}
			double s = (real(2) - from) / (to - from);
			// Below and above the ends the result holds at 0 and 1. With ends 0 and 10, a value of
			// 2.5 gives s = 0.25 and 0.0625 * 2.5 = 0.15625.
			r_ret = s < 0 ? 0.0 : (s > 1 ? 1.0 : s * s * (3.0 - 2.0 * s));
			return;
		}
		case MATH_MOVE_TOWARD: {
			double from = real(0);
			double to = real(1);
			double delta = real(2);
			// Stops at the target instead of passing it: from 10 towards 4 by 2 gives 8, while
			// from 5 it gives 4. A negative delta always takes this branch and moves away from the
			// target.
			if (std::fabs(to - from) > delta) {
				r_ret = to - from < 0 ? from - delta : from + delta;
			} else {
				r_ret = to;
			}
			return;
		}
		case MATH_DECTIME: {
			double value = real(0);
			// Shrinks the magnitude by the product of the last two arguments and puts the sign
			// back afterwards: 5, 2 and 0.5 give 4. Once the magnitude is used up the result stays
			// at zero, keeping the sign of the input.
			double r = std::fabs(value) - real(1) * real(2);
			if (r < 0) {
				r_ret = value < 0 ? -0.0 : 0.0;
			} else {
				r_ret = value < 0 ? -r : r;
			}
			return;
		}
		case MATH_RANDOMIZE:
			Math::randomize();
			r_ret = Variant();
			return;
		case MATH_RAND:
			r_ret = int64_t(Math::rand());
			return;
		case MATH_RANDF:
			r_ret = double(float(Math::rand()) * 2.3283064e-10f);
			return;
		case MATH_RANDOM:
			r_ret = Math::random(real(0), real(1));
			return;
		case MATH_SEED:
			Math::seed(uint64_t(int64_t(*a[0])));
			r_ret = Variant();
			return;
		case MATH_RANDSEED: {
			const uint64_t multiplier = 6364136223846793005ULL;
			const uint64_t increment = 0x280AF6FDEECF029FULL;
			uint64_t s = uint64_t(int64_t(*a[0]));
			// Advances a local state, leaving the engine's shared generator alone. The script gets
			// the random value and the new state as a pair and can pass the second back as the
			// next seed; as an int64 it may look negative.
			uint64_t next = (s + increment) * multiplier + increment;
			Array result;
			result.push_back(int64_t(pcg_output(next)));
			result.push_back(int64_t(next));
			r_ret = result;
			return;
		}
		case MATH_DEG2RAD:
			r_ret = real(0) * 3.141592653589793 / 180.0;
			return;
		case MATH_RAD2DEG:
			r_ret = real(0) * 180.0 / 3.141592653589793;
			return;
		// The factor here and the one in the next case are reciprocals, which makes the two
		// conversions undo each other; change them together.
		case MATH_LINEAR2DB:
			r_ret = std::log(real(0)) * 8.685889638065037;
			return;
		case MATH_DB2LINEAR:
			r_ret = std::exp(real(0) * 0.11512925464970228);
			return;
		case MATH_POLAR2CARTESIAN: {
			double r = real(0);
			double th = real(1);
			r_ret = Vector2(float(r * std::cos(th)), float(r * std::sin(th)));
			return;
		}
		case MATH_CARTESIAN2POLAR: {
			double x = real(0);
			double y = real(1);
			r_ret = Vector2(float(std::sqrt(x * x + y * y)), float(std::atan2(y, x)));
			return;
		}
		case MATH_WRAP: {
			int64_t value = int64_t(*a[0]);
			int64_t min = int64_t(*a[1]);
			int64_t range = int64_t(*a[2]) - min;
			// Guards the % below against a zero divisor and against INT64_MIN % -1, whose quotient
			// overflows.
			if (range == 0 || (range == -1 && (value - min) == INT64_MIN)) {
				r_ret = min;
			} else {
				// The upper bound is exclusive. Adding the range and taking the remainder again
				// lifts negative remainders: wrapping -1 into 0 to 5 gives (-1 + 5) % 5 = 4, and 5
				// gives 0.
				r_ret = min + ((value - min) % range + range) % range;
			}
			return;
		}
		case MATH_WRAPF: {
			double value = real(0);
			double min = real(1);
			double range = real(2) - min;
			if (std::fabs(float(range)) < 0.00001f) {
				r_ret = min;
			} else {
				// Subtracts whole ranges, with floor also handling values below the minimum: 370
				// in 0 to 360 gives 10, and -0.5 in 0 to 3 gives 2.5.
				r_ret = value - range * std::floor((value - min) / range);
			}
			return;
		}
		case LOGIC_MAX:
		case LOGIC_MIN: {
			const bool is_max = p_func == LOGIC_MAX;
			// Two integers are compared exactly and stay integers. Any other mix goes through
			// float, so the larger of 16777217 and 0.5 comes back as 16777216.0.
			if (a[0]->get_type() == Variant::INT && a[1]->get_type() == Variant::INT) {
				int64_t x = int64_t(*a[0]);
				int64_t y = int64_t(*a[1]);
				r_ret = is_max ? (x > y ? x : y) : (x < y ? x : y);
			} else {
				float x = float(real(0));
				float y = float(real(1));
				r_ret = double(is_max ? (x > y ? x : y) : (x < y ? x : y));
			}
			return;
		}
		case LOGIC_CLAMP:
			if (a[0]->get_type() == Variant::INT && a[1]->get_type() == Variant::INT && a[2]->get_type() == Variant::INT) {
				int64_t v = int64_t(*a[0]);
				int64_t lo = int64_t(*a[1]);
				int64_t hi = int64_t(*a[2]);
				// The lower bound is tested first, so with swapped bounds it wins: 5 clamped to 10
				// and 0 gives 10.
				r_ret = v < lo ? lo : (v > hi ? hi : v);
			} else {
				float v = float(real(0));
				float lo = float(real(1));
				float hi = float(real(2));
				r_ret = double(v < lo ? lo : (v > hi ? hi : v));
			}
			return;
		case LOGIC_NEAREST_PO2:
			// Only the low 32 bits of the argument take part, so 4294967301 is treated as 5.
			r_ret = int64_t(next_power_of_2(uint32_t(int64_t(*a[0]))));
			return;
		case OBJ_WEAKREF: {
			if (a[0]->get_type() != Variant::OBJECT) {
				invalid_argument(r_error, 0, Variant::OBJECT);
				r_ret = Variant();
				return;
			}
			Object *obj = a[0]->get_object();
			// A null object is an accepted argument and answers nil without an error, unlike a
			// value that is not an object at all.
			if (!obj) {
				r_ret = Variant();
				return;
			}
			Ref<WeakRef> wref;
			wref.instance();
			wref->set_obj(obj);
			r_ret = Variant(wref.ptr());
			return;
		}
		case FUNC_FUNCREF: {
			if (a[0]->get_type() != Variant::OBJECT) {
				invalid_argument(r_error, 0, Variant::OBJECT);
				r_ret = Variant();
				return;
			}
			if (a[1]->get_type() != Variant::STRING && a[1]->get_type() != Variant::NODE_PATH) {
				invalid_argument(r_error, 1, Variant::STRING);
				r_ret = Variant();
				return;
			}
			Ref<FuncRef> fref;
			fref.instance();
			fref->set_instance(a[0]->get_object());
			// The name is only stored here, not looked up on the object, so an unknown method
			// raises no error at this point.
			fref->set_function(StringName(String(*a[1])));
			r_ret = Variant(fref.ptr());
			return;
		}
		case TYPE_CONVERT: {
			int64_t type = int64_t(*a[1]);
			// The range must be checked before the cast, since the number comes straight from the
			// script and selects a Variant type.
			if (type < 0 || type >= Variant::VARIANT_MAX) {
				invalid_argument(r_error, 0, Variant::INT);
				r_ret = translated("Invalid type argument to convert(), use TYPE_* constants.");
				return;
			}
			// Passes a count of 1 so that only the value reaches the constructor and not the type
			// number behind it. A failed conversion is reported through r_error by construct()
			// itself.
			r_ret = Variant::construct(Variant::Type(type), p_args, 1, r_error);
			return;
		}
		case TYPE_OF:
			r_ret = int64_t(a[0]->get_type());
			return;
		case TYPE_EXISTS:
			r_ret = ClassDB::class_exists(StringName(String(*a[0])));
			return;
		case TEXT_CHAR: {
			// The second element ends the string, so 65 gives "A" and code 0 gives an empty
			// string.
			CharType text[2] = { CharType(uint32_t(int64_t(*a[0]))), 0 };
			r_ret = String(text);
			return;
		}
		case TEXT_ORD: {
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = Variant();
				return;
			}
			String text = *a[0];
			// Wrong length and wrong type raise the same error but leave different results: a
			// message here, nil above.
			if (text.length() != 1) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = translated("Expected a string of length 1 (a character).");
				return;
			}
			r_ret = int64_t(uint32_t(text[0]));
			return;
		}
		case TEXT_STR:
			r_ret = concat_args(p_args, p_arg_count, nullptr);
			return;
		case TEXT_PRINT:
			print_line(concat_args(p_args, p_arg_count, nullptr));
			r_ret = Variant();
			return;
		case TEXT_PRINT_TABBED:
			print_line(concat_args(p_args, p_arg_count, "\t"));
			r_ret = Variant();
			return;
		case TEXT_PRINT_SPACED:
			print_line(concat_args(p_args, p_arg_count, " "));
			r_ret = Variant();
			return;
		case TEXT_PRINTERR:
			print_error(concat_args(p_args, p_arg_count, nullptr));
			r_ret = Variant();
			return;
		case TEXT_PRINTRAW: {
			// The converted text is kept in a local because get_data() points into it and must
			// stay valid during the print.
			CharString text = concat_args(p_args, p_arg_count, nullptr).utf8();
			if (OS::get_singleton()) {
				// The text goes in as an argument, not as the format, so percent signs in script
				// output are printed as they are.
				OS::get_singleton()->print("%s", text.get_data());
			}
			r_ret = Variant();
			return;
		}
		case TEXT_PRINT_DEBUG:
			// The interpreter keeps no call-stack record, so there is no location to add.
			print_line(concat_args(p_args, p_arg_count, nullptr));
			r_ret = Variant();
			return;
		case PUSH_ERROR:
		case PUSH_WARNING: {
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = Variant();
				return;
			}
			CharString message = String(*a[0]).utf8();
			if (p_func == PUSH_ERROR) {
				ERR_PRINT(message.get_data());
			} else {
				WARN_PRINT(message.get_data());
			}
			r_ret = Variant();
			return;
		}
		case VAR_TO_STR: {
			String text;
			VariantWriter::write_to_string(*a[0], text);
			r_ret = text;
			return;
		}
		case STR_TO_VAR: {
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = Variant();
				return;
			}
			// The result starts as the input text, so if the parser fails without writing a value
			// the script gets its own string back. Parse messages stay in the locals, and r_error
			// is not set.
			r_ret = *a[0];
			VariantParser::StreamString stream;
			stream.s = *a[0];
			String errs;
			int line = 0;
			VariantParser::parse(&stream, r_ret, errs, line);
			return;
		}
		case VAR_TO_BYTES: {
			bool full_objects = false;
			if (p_arg_count == 2) {
				// The flag must be a real bool; numbers are refused instead of being converted, so
				// objects are encoded in full only on an explicit request.
				if (a[1]->get_type() != Variant::BOOL) {
					invalid_argument(r_error, 1, Variant::BOOL);
					r_ret = Variant();
					return;
				}
				full_objects = *a[1];
			}
			int len = 0;
			// Encoding runs twice: with a null buffer it only measures the length, and the second
			// pass fills an array of that size. Both calls need the same flag or the sizes could
			// differ.
			Error err = encode_variant(*a[0], nullptr, len, full_objects);
			PoolVector<uint8_t> bytes;
			if (err == OK && bytes.resize(len) == OK) {
				PoolVector<uint8_t>::Write w = bytes.write();
				err = encode_variant(*a[0], w.ptr(), len, full_objects);
			}
			if (err != OK) {
				invalid_argument(r_error, 0, Variant::NIL);
				r_ret = String("Unexpected error encoding variable to bytes, likely unserializable type found (Object or RID).");
				return;
			}
			r_ret = bytes;
			return;
		}
		case BYTES_TO_VAR: {
			if (a[0]->get_type() != Variant::POOL_BYTE_ARRAY) {
				invalid_argument(r_error, 0, Variant::POOL_BYTE_ARRAY);
				r_ret = Variant();
				return;
			}
			bool allow_objects = false;
			if (p_arg_count == 2) {
				if (a[1]->get_type() != Variant::BOOL) {
					invalid_argument(r_error, 1, Variant::BOOL);
					r_ret = Variant();
					return;
				}
				allow_objects = *a[1];
			}
			PoolVector<uint8_t> bytes = *a[0];
			Variant value;
			Error err;
			{
				// The read access is held in its own block, so it ends as soon as decoding is
				// done. Decoding goes into a local value, which keeps a partial result out of
				// r_ret.
				PoolVector<uint8_t>::Read r = bytes.read();
				err = decode_variant(value, r.ptr(), bytes.size(), nullptr, allow_objects);
			}
			if (err != OK) {
				invalid_argument(r_error, 0, Variant::POOL_BYTE_ARRAY);
				r_ret = translated("Not enough bytes for decoding bytes, or invalid format.");
				return;
			}
			r_ret = value;
			return;
		}
		case GEN_RANGE: {
			int64_t from = 0;
			int64_t to = 0;
			int64_t step = 1;
			// A single argument is the end, not the start: range(3) gives 0, 1, 2.
			if (p_arg_count == 1) {
				to = int64_t(*a[0]);
			} else {
				from = int64_t(*a[0]);
				to = int64_t(*a[1]);
				if (p_arg_count == 3) {
					step = int64_t(*a[2]);
				}
			}
			// Must come before make_range(), which would turn a zero step into an empty list and
			// hide the mistake.
			if (step == 0) {
				r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
				r_ret = translated("Step argument is zero!");
				return;
			}
			Array array;
			// Fails when the list would have more than INT32_MAX elements or cannot be allocated.
			if (!make_range(from, to, step, array)) {
				r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
				r_ret = Variant();
				return;
			}
			r_ret = array;
			return;
		}
		case RESOURCE_LOAD:
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = Variant();
				return;
			}
			r_ret = hooks.load ? hooks.load(String(*a[0])) : Variant();
			return;
		case INST2DICT: {
			if (a[0]->get_type() == Variant::NIL) {
				r_ret = Variant();
				return;
			}
			if (a[0]->get_type() != Variant::OBJECT) {
				invalid_argument(r_error, 0, Variant::NIL);
				r_ret = Variant();
				return;
			}
			Object *obj = a[0]->get_object();
			if (!obj) {
				r_ret = Variant();
				return;
			}
			// The hook may write its own result and error. The general message is used only if it
			// failed, or is unset, while r_error still reads OK, so a more precise error is kept.
			if (!hooks.inst2dict || !hooks.inst2dict(obj, r_ret, r_error)) {
				if (r_error.error == Variant::CallError::CALL_OK) {
					invalid_argument(r_error, 0, Variant::DICTIONARY);
					r_ret = translated("Not a script with an instance");
				}
			}
			return;
		}
		case DICT2INST: {
			if (a[0]->get_type() != Variant::DICTIONARY) {
				invalid_argument(r_error, 0, Variant::DICTIONARY);
				r_ret = Variant();
				return;
			}
			Dictionary d = *a[0];
			// Checked before the hook runs, so a dictionary without a script path gets its own
			// message, separate from a path that fails to load.
			if (!d.has("@path")) {
				invalid_argument(r_error, 0, Variant::OBJECT);
				r_ret = translated("Invalid instance dictionary format (missing @path)");
				return;
			}
			if (!hooks.dict2inst || !hooks.dict2inst(*a[0], r_ret, r_error)) {
				if (r_error.error == Variant::CallError::CALL_OK) {
					invalid_argument(r_error, 0, Variant::OBJECT);
					r_ret = translated("Invalid instance dictionary format (can't load script at @path)");
				}
			}
			return;
		}
		case VALIDATE_JSON:
		case PARSE_JSON: {
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::STRING);
				r_ret = Variant();
				return;
			}
			String errs;
			int line = 0;
			Variant value;
			Error err = JSON::parse(String(*a[0]), value, errs, line);
			if (p_func == VALIDATE_JSON) {
				// Valid text gives an empty string; otherwise the result is the line number, a
				// colon and the parser's message. For parsing, bad input gives nil with no error
				// set, which the script cannot tell from a JSON null.
				r_ret = err == OK ? String() : itos(line) + ":" + errs;
			} else {
				r_ret = err == OK ? value : Variant();
			}
			return;
		}
		case TO_JSON:
			r_ret = JSON::print(*a[0], String(), true);
			return;
		case HASH:
			r_ret = int64_t(a[0]->hash());
			return;
		case COLOR8: {
			// Channels are integers on a 0 to 255 scale, so 51 becomes 0.2. They are not clamped,
			// so 510 gives 2.0; a missing alpha means opaque.
			float alpha = p_arg_count == 4 ? float(int64_t(*a[3])) / 255.0f : 1.0f;
			r_ret = Color(float(int64_t(*a[0])) / 255.0f, float(int64_t(*a[1])) / 255.0f, float(int64_t(*a[2])) / 255.0f, alpha);
			return;
		}
		case COLORN: {
			if (a[0]->get_type() != Variant::STRING) {
				invalid_argument(r_error, 0, Variant::NIL);
				r_ret = Variant();
				return;
			}
			Color color = Color::named(String(*a[0]));
			if (p_arg_count == 2) {
				// A second argument replaces the alpha of the named colour instead of multiplying
				// it.
				color.a = float(real(1));
			}
			r_ret = color;
			return;
		}
		case PRINT_STACK:
			// No call-stack record is kept, so there are no frames to print.
			r_ret = Variant();
			return;
		case GET_STACK:
			r_ret = Array();
			return;
		case INSTANCE_FROM_ID: {
			if (a[0]->get_type() != Variant::INT && a[0]->get_type() != Variant::REAL) {
				invalid_argument(r_error, 0, Variant::INT);
				r_ret = Variant();
				return;
			}
			// Only the low 32 bits of the number form the id, so a larger or negative number is
			// looked up by its lower half.
			ObjectID id = ObjectID(uint32_t(uint64_t(int64_t(*a[0]))));
			r_ret = Variant::from_object_uncounted(ObjectDB::get_instance(id));
			return;
		}
		case LEN:
			switch (a[0]->get_type()) {
				case Variant::STRING:
					r_ret = int64_t(String(*a[0]).length());
					return;
				case Variant::DICTIONARY:
					r_ret = int64_t(Dictionary(*a[0]).size());
					return;
				case Variant::ARRAY:
					r_ret = int64_t(Array(*a[0]).size());
					return;
				case Variant::POOL_BYTE_ARRAY:
				case Variant::POOL_INT_ARRAY:
				case Variant::POOL_REAL_ARRAY:
				case Variant::POOL_STRING_ARRAY:
				case Variant::POOL_VECTOR2_ARRAY:
				case Variant::POOL_VECTOR3_ARRAY:
				case Variant::POOL_COLOR_ARRAY: {
					// The seven pool array types share one path by asking the value for its own
					// size. The call is made on a local copy because the argument is const.
					Variant pool = *a[0];
					r_ret = int64_t(pool.call("size", nullptr, 0, r_error));
					return;
				}
				default:
					invalid_argument(r_error, 0, Variant::OBJECT);
					r_ret = translated("Object can't provide a length.");
					return;
			}
		case IS_INSTANCE_VALID:
			if (a[0]->get_type() != Variant::OBJECT) {
				r_ret = false;
			} else {
				// The order matters: get_object() is reached only once the Variant reports its
				// object alive. A value that is not an object is simply not valid, which is no
				// error.
				r_ret = a[0]->is_object_alive() && ObjectDB::instance_validate(a[0]->get_object());
			}
			return;
		// Already refused at the top. It is listed because the switch has no default, which lets a
		// compiler that checks enum switches point out a built-in without a case.
		case FUNC_MAX:
			break;
	}
}
