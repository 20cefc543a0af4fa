#pragma once

// Compact text forms of parse trees for the parser tests: constants as
// "Type:value" (with "!" when evaluations get a fresh copy), operators as
// "(number args...)", identifiers by name.

#include "modules/ovscript/ovscript_parser.h"

#include <string>

namespace {

using Parser = OVScriptParser;

inline std::string utf8(const String &p_s) {
	return std::string(p_s.utf8().get_data());
}

// A compact text form of an expression tree: constants as their value, operators
// as (op args...), identifiers by name.
inline std::string dump(const Parser::Node *p_node) {
	if (!p_node) {
		return "<null>";
	}
	switch (p_node->type) {
		case Parser::Node::TYPE_CONSTANT: {
			const Parser::ConstantNode *c = static_cast<const Parser::ConstantNode *>(p_node);
			std::string s = utf8(Variant::get_type_name(c->value.get_type())) + ":" + utf8(String(c->value));
			return c->fresh_copy ? s + "!" : s;
		}
		case Parser::Node::TYPE_IDENTIFIER:
			return utf8(static_cast<const Parser::IdentifierNode *>(p_node)->name);
		case Parser::Node::TYPE_SELF:
			return "self";
		case Parser::Node::TYPE_TYPE:
			return "type:" + std::to_string(int(static_cast<const Parser::TypeNode *>(p_node)->vtype));
		case Parser::Node::TYPE_BUILT_IN_FUNCTION:
			return std::string("func:") + OVScriptFunctions::get_func_name(static_cast<const Parser::BuiltInFunctionNode *>(p_node)->function);
		case Parser::Node::TYPE_ARRAY: {
			const Parser::ArrayNode *a = static_cast<const Parser::ArrayNode *>(p_node);
			std::string s = "[";
			for (int i = 0; i < a->elements.size(); i++) {
				s += (i ? " " : "") + dump(a->elements[i]);
			}
			return s + "]";
		}
		case Parser::Node::TYPE_DICTIONARY:
			return "{dict}";
		case Parser::Node::TYPE_CAST:
			return "(as " + dump(static_cast<const Parser::CastNode *>(p_node)->source_node) + ")";
		case Parser::Node::TYPE_OPERATOR: {
			const Parser::OperatorNode *op = static_cast<const Parser::OperatorNode *>(p_node);
			std::string s = "(" + std::to_string(int(op->op));
			for (int i = 0; i < op->arguments.size(); i++) {
				s += " " + dump(op->arguments[i]);
			}
			return s + ")";
		}
		default:
			return "?" + std::to_string(int(p_node->type));
	}
}

// The first statement of f's body that is not a newline marker.
inline const Parser::Node *first_statement(const Parser &p_parser) {
	const Parser::ClassNode *c = static_cast<const Parser::ClassNode *>(p_parser.get_parse_tree());
	if (!c || c->functions.empty()) {
		return nullptr;
	}
	for (Parser::Node *statement : c->functions[0]->body->statements) {
		if (statement->type != Parser::Node::TYPE_NEWLINE) {
			return statement;
		}
	}
	return nullptr;
}

} // namespace
