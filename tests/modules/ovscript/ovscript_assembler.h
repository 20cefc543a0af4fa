#pragma once

// A small assembler for hand-written function code in tests: operand helpers for
// each address type, constants and names deduplicated as the compiler does, and
// forward labels patched when they are bound.

#include "modules/ovscript/ovscript_function.h"

#include <initializer_list>
#include <map>
#include <vector>

class OVScriptAssembler {
	OVScriptFunction *function;
	std::map<int, std::vector<int>> pending; // label -> code positions to patch
	std::map<int, int> bound;
	int next_label = 0;

public:
	using F = OVScriptFunction;

	explicit OVScriptAssembler(OVScriptFunction *p_function) :
		function(p_function) {}

	static int stack(int p_slot) { return F::make_address(F::ADDR_TYPE_STACK, p_slot); }
	static int var(int p_slot) { return F::make_address(F::ADDR_TYPE_STACK_VARIABLE, p_slot); }
	static int member(int p_index) { return F::make_address(F::ADDR_TYPE_MEMBER, p_index); }
	static int self() { return F::make_address(F::ADDR_TYPE_SELF, 0); }
	static int nil() { return F::make_address(F::ADDR_TYPE_NIL, 0); }
	static int global(int p_index) { return F::make_address(F::ADDR_TYPE_GLOBAL, p_index); }

	int constant(const Variant &p_value) {
		for (int i = 0; i < function->constants.size(); i++) {
			if (function->constants[i].hash_compare(p_value)) {
				return F::make_address(F::ADDR_TYPE_LOCAL_CONSTANT, i);
			}
		}
		function->constants.push_back(p_value);
		return F::make_address(F::ADDR_TYPE_LOCAL_CONSTANT, function->constants.size() - 1);
	}
	int name(const char *p_name) {
		StringName sn(p_name);
		for (int i = 0; i < function->global_names.size(); i++) {
			if (function->global_names[i] == sn) {
				return i;
			}
		}
		function->global_names.push_back(sn);
		return function->global_names.size() - 1;
	}
	int class_constant(const char *p_name) { return F::make_address(F::ADDR_TYPE_CLASS_CONSTANT, name(p_name)); }

	int label() { return next_label++; }
	// A label operand: patched to the label's position once bound.
	int to(int p_label) { return -1000 - p_label; }
	void bind(int p_label) {
		bound[p_label] = function->code.size();
	}
	int position() const { return function->code.size(); }

	void emit(F::Opcode p_op, std::initializer_list<int> p_operands = {}) {
		function->code.push_back(p_op);
		for (int w : p_operands) {
			if (w <= -1000) {
				pending[-1000 - w].push_back(function->code.size());
			}
			function->code.push_back(w);
		}
	}
	// Patches the labels and sizes the frame.
	void finish(int p_stack_size, int p_call_size = 0) {
		emit(F::OPCODE_END);
		for (auto &entry : pending) {
			for (int at : entry.second) {
				function->code.write[at] = bound.at(entry.first);
			}
		}
		function->stack_size = p_stack_size;
		function->call_size = p_call_size;
	}
};
