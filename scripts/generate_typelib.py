#!/usr/bin/env python3
"""Generates everything that describes the type library from its one source, resources/velm.idl:

  automation.h            C and C++ interface header for callers (GUIDs, enum types, vtables)
  automation_constants.h  the enumeration constants, as C enums
  typelib_data.cpp        the dispatch tables and the thunks that call each vtable slot
  velm_typelib.json       the same description, machine-readable
  automation.md           the caller's reference: docs/automation.md

Reads the MIDL subset the source uses: a library block holding dispinterfaces, coclasses, dual
interfaces and typedef'd enums, with attributes in brackets. Standard library only.

usage: generate_typelib.py IDL INTRO.md OUTDIR
"""
import json
import os
import re
import sys

# ---------------------------------------------------------------------------------------------
# Reading the source


class IdlError(Exception):
    pass


TOKEN = re.compile(r'''
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<number>-?(?:0[xX][0-9A-Fa-f]+|\d+(?:\.\d+)?))
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>[\[\](){};,=:*.])
''', re.S | re.X)


def tokenize(text):
    tokens, pos, line = [], 0, 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise IdlError(f"line {line}: cannot read {text[pos:pos + 20]!r}")
        kind = m.lastgroup
        if kind != 'space':
            tokens.append((kind, m.group(kind), line))
        line += m.group(0).count('\n')
        pos = m.end()
    return tokens


class Parser:
    def __init__(self, text):
        self.text = text
        self.tokens = tokenize(text)
        self.i = 0

    def peek(self, offset=0):
        j = self.i + offset
        return self.tokens[j][1] if j < len(self.tokens) else None

    def take(self, expected=None):
        if self.i >= len(self.tokens):
            raise IdlError("unexpected end of file")
        kind, value, line = self.tokens[self.i]
        if expected is not None and value != expected:
            raise IdlError(f"line {line}: expected {expected!r}, found {value!r}")
        self.i += 1
        return value

    def line(self):
        return self.tokens[self.i][2] if self.i < len(self.tokens) else -1

    def attributes(self):
        attrs = {}
        if self.peek() != '[':
            return attrs
        self.take('[')
        while True:
            name = self.take()
            value = True
            if self.peek() == '(':
                self.take('(')
                parts = []
                while self.peek() != ')':
                    parts.append(self.take())
                self.take(')')
                value = ''.join(parts)
            attrs[name] = value
            if self.peek() == ',':
                self.take(',')
                continue
            self.take(']')
            return attrs

    def library(self):
        attrs = self.attributes()
        self.take('library')
        lib = {'name': self.take(), 'attrs': attrs, 'types': []}
        self.take('{')
        while self.peek() != '}':
            if self.peek() == 'importlib':
                self.take(); self.take('('); self.take(); self.take(')'); self.take(';')
                continue
            if self.peek() == 'typedef':
                lib['types'].append(self.enum())
                continue
            attrs = self.attributes()
            keyword = self.take()
            if keyword == 'dispinterface':
                lib['types'].append(self.dispinterface(attrs))
            elif keyword == 'coclass':
                lib['types'].append(self.coclass(attrs))
            elif keyword == 'interface':
                lib['types'].append(self.interface(attrs))
            else:
                raise IdlError(f"line {self.line()}: unknown declaration {keyword!r}")
        self.take('}')
        if self.peek() == ';':
            self.take(';')
        if self.i != len(self.tokens):
            raise IdlError(f"line {self.line()}: text after the library block")
        return lib

    def enum(self):
        self.take('typedef')
        attrs = self.attributes()
        self.take('enum')
        if self.peek() != '{':
            self.take()
        self.take('{')
        consts = []
        while self.peek() != '}':
            name = self.take()
            self.take('=')
            consts.append((name, int(self.take(), 0)))
            if self.peek() == ',':
                self.take(',')
        self.take('}')
        name = self.take()
        self.take(';')
        return {'kind': 'enum', 'name': name, 'attrs': attrs, 'consts': consts}

    def dispinterface(self, attrs):
        name = self.take()
        self.take('{')
        self.take('properties'); self.take(':')
        self.take('methods'); self.take(':')
        members = []
        while self.peek() != '}':
            members.append(self.method())
        self.take('}'); self.take(';')
        return {'kind': 'dispinterface', 'name': name, 'attrs': attrs, 'members': members}

    def interface(self, attrs):
        name = self.take()
        self.take(':')
        base = self.take()
        if base != 'IDispatch':
            raise IdlError(f"{name}: only IDispatch-based interfaces are supported")
        self.take('{')
        members = []
        while self.peek() != '}':
            members.append(self.method())
        self.take('}'); self.take(';')
        return {'kind': 'interface', 'name': name, 'attrs': attrs, 'members': members}

    def coclass(self, attrs):
        name = self.take()
        self.take('{')
        impls = []
        while self.peek() != '}':
            a = self.attributes()
            self.take()  # interface or dispinterface
            impls.append((self.take(), a))
            self.take(';')
        self.take('}'); self.take(';')
        return {'kind': 'coclass', 'name': name, 'attrs': attrs, 'impls': impls}

    def method(self):
        line = self.line()
        attrs = self.attributes()
        if self.take() != 'HRESULT':
            raise IdlError(f"line {line}: every member returns HRESULT")
        name = self.take()
        self.take('(')
        params = []
        while self.peek() != ')':
            pattrs = self.attributes()
            ptype = self.take()
            stars = 0
            while self.peek() == '*':
                self.take('*')
                stars += 1
            pname = None
            if self.peek() not in (',', ')'):
                pname = self.take()
            params.append({'attrs': pattrs, 'type': ptype, 'stars': stars, 'name': pname})
            if self.peek() == ',':
                self.take(',')
        self.take(')'); self.take(';')
        return {'name': name, 'attrs': attrs, 'params': params, 'line': line}


# ---------------------------------------------------------------------------------------------
# The model

SCALARS = {
    # IDL type: (VARTYPE, C type, VARIANT field, by-reference field)
    'short': ('VT_I2', 'SHORT', 'iVal', 'piVal'),
    'long': ('VT_I4', 'LONG', 'lVal', 'plVal'),
    'BSTR': ('VT_BSTR', 'BSTR', 'bstrVal', 'pbstrVal'),
    'VARIANT_BOOL': ('VT_BOOL', 'VARIANT_BOOL', 'boolVal', 'pboolVal'),
    'VARIANT': ('VT_VARIANT', 'VARIANT', None, 'pvarVal'),
    'IUnknown': ('VT_UNKNOWN', 'IUnknown', 'punkVal', 'ppunkVal'),
}


def guid_parts(text):
    m = re.fullmatch(r'([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})', text)
    if not m:
        raise IdlError(f"bad uuid {text}")
    d4 = m.group(4) + m.group(5)
    return (int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16),
            [int(d4[i:i + 2], 16) for i in range(0, 16, 2)])


def guid_c(text):
    a, b, c, d = guid_parts(text)
    return '{0x%08X, 0x%04X, 0x%04X, {%s}}' % (a, b, c, ', '.join('0x%02X' % x for x in d))


def guid_args(text):
    a, b, c, d = guid_parts(text)
    return '0x%08X, 0x%04X, 0x%04X, %s' % (a, b, c, ', '.join('0x%02X' % x for x in d))


class Model:
    def __init__(self, lib):
        self.lib = lib
        self.types = lib['types']
        self.index = {t['name']: i for i, t in enumerate(self.types)}
        self.enums = {t['name'] for t in self.types if t['kind'] == 'enum'}
        self.interfaces = {t['name'] for t in self.types if t['kind'] in ('interface', 'dispinterface')}
        for t in self.types:
            if t['kind'] in ('interface', 'dispinterface'):
                self.check_members(t)

    def check_members(self, t):
        seen = {}
        for m in t['members']:
            if 'id' not in m['attrs']:
                raise IdlError(f"{t['name']}.{m['name']}: no id")
            m['id'] = int(m['attrs']['id'], 0)
            m['invkind'] = 'INVOKE_PROPERTYGET' if 'propget' in m['attrs'] else \
                'INVOKE_PROPERTYPUT' if 'propput' in m['attrs'] else 'INVOKE_FUNC'
            other = seen.get(m['id'])
            if other and other != m['name']:
                raise IdlError(f"{t['name']}: id {m['id']} is used by {other} and {m['name']}")
            seen[m['id']] = m['name']
            for p in m['params']:
                self.param_info(t, m, p)

    def param_info(self, t, m, p):
        a = p['attrs']
        p['in'] = 'in' in a
        p['out'] = 'out' in a
        p['retval'] = 'retval' in a
        if not (p['in'] or p['out']):
            raise IdlError(f"{t['name']}.{m['name']}: a parameter without [in] or [out]")
        name = p['type']
        stars = p['stars']
        if name in SCALARS:
            vt, ctype, field, reffield = SCALARS[name]
            if name == 'IUnknown':
                stars -= 1
            p['ref'] = -1
        elif name in self.enums:
            vt, ctype, field, reffield = 'VT_I4', name, 'lVal', 'plVal'
            p['ref'] = self.index[name]
        elif name in self.interfaces:
            vt, ctype, field, reffield = 'VT_DISPATCH', name, 'pdispVal', 'ppdispVal'
            stars -= 1
            p['ref'] = self.index[name]
        else:
            raise IdlError(f"{t['name']}.{m['name']}: unknown type {name}")
        if stars not in (0, 1) or (p['out'] and stars != 1):
            raise IdlError(f"{t['name']}.{m['name']}: unsupported indirection of {name}")
        p['vt'], p['ctype'], p['field'], p['reffield'] = vt, ctype, field, reffield
        p['byref'] = stars == 1

    def guid(self, t):
        return t['attrs']['uuid']


def c_param_type(p):
    base = p['ctype']
    if p['vt'] in ('VT_DISPATCH', 'VT_UNKNOWN'):
        base += '*'
    return base + ('*' if p['byref'] else '')


def vtable_methods(t):
    """The C++ names of an interface's slots after IDispatch, in order."""
    out = []
    for m in t['members']:
        prefix = {'INVOKE_PROPERTYGET': 'get_', 'INVOKE_PROPERTYPUT': 'put_'}.get(m['invkind'], '')
        out.append((prefix + m['name'], m))
    return out


def idl_param_text(p):
    flags = [f for f in ('in', 'out', 'retval') if p[f]]
    stars = '*' * p['stars']
    name = (' ' + p['name']) if p['name'] else ''
    return f"[{','.join(flags)}] {p['type']}{stars}{name}"


# ---------------------------------------------------------------------------------------------
# Writers

HEADER_TOP = '''/* Generated from resources/velm.idl by scripts/generate_typelib.py: do not edit.
 *
 * The automation interfaces of the type library %(lib)s for C and C++ callers: the library,
 * class and interface GUIDs, the enumeration types (32-bit integers; their constants are in
 * velm/automation_constants.h) and the dual interfaces in slot order. */
#ifndef VELM_AUTOMATION_H
#define VELM_AUTOMATION_H

#include <velm/com.h>

'''


def write_header(model, path):
    lib = model.lib
    out = [HEADER_TOP % {'lib': lib['name']}]
    out.append('VELM_DEFINE_GUID(LIBID_%s, %s)\n' % (lib['name'], guid_args(lib['attrs']['uuid'])))
    for t in model.types:
        if t['kind'] == 'coclass':
            out.append('VELM_DEFINE_GUID(CLSID_%s, %s)\n' % (t['name'], guid_args(model.guid(t))))
        elif t['kind'] == 'interface':
            out.append('VELM_DEFINE_GUID(IID_%s, %s)\n' % (t['name'], guid_args(model.guid(t))))
        elif t['kind'] == 'dispinterface':
            out.append('VELM_DEFINE_GUID(DIID_%s, %s)\n' % (t['name'], guid_args(model.guid(t))))
    out.append('\n')
    for t in model.types:
        if t['kind'] == 'enum':
            out.append('typedef int32_t %s;\n' % t['name'])
    out.append('\n')
    for t in model.types:
        if t['kind'] in ('interface', 'dispinterface'):
            out.append('typedef struct %s %s;\n' % (t['name'], t['name']))
    out.append('\n#define VELM_NO_OWN_METHODS(I)\n')
    for t in model.types:
        if t['kind'] == 'dispinterface':
            out.append('\n/* %s: dispatch only, implemented by the caller. */\n' % t['attrs']['helpstring'].strip('"'))
            out.append('VELM_INTERFACE(%s, IDispatch, VELM_IDISPATCH_ALL, VELM_NO_OWN_METHODS)\n' % t['name'])
        elif t['kind'] == 'interface':
            macro = 'VELM_%s_OWN' % t['name'].upper()
            out.append('\n/* %s */\n#define %s(I)' % (t['attrs']['helpstring'].strip('"'), macro))
            for cname, m in vtable_methods(t):
                params = []
                for p in m['params']:
                    pname = p['name'] or 'newVal'
                    params.append('%s %s' % (c_param_type(p), pname))
                if params:
                    out.append(' \\\n    VELM_M(I, HRESULT, %s, %s)' % (cname, ', '.join(params)))
                else:
                    out.append(' \\\n    VELM_M0(I, HRESULT, %s)' % cname)
            out.append('\nVELM_INTERFACE(%s, IDispatch, VELM_IDISPATCH_ALL, %s)\n' % (t['name'], macro))
    out.append('\n#endif\n')
    write(path, ''.join(out))


def write_constants(model, path):
    out = ['/* Generated from resources/velm.idl by scripts/generate_typelib.py: do not edit.\n'
           ' *\n * The enumeration constants of %s. ERRORCODES here are the public values\n'
           ' * (20000 - engine code): this header and the engine\'s velm/result.h do not go into one\n'
           ' * translation unit. */\n#ifndef VELM_AUTOMATION_CONSTANTS_H\n#define VELM_AUTOMATION_CONSTANTS_H\n'
           % model.lib['name']]
    for t in model.types:
        if t['kind'] == 'enum':
            out.append('\n/* %s: %s */\nenum {\n' % (t['name'], t['attrs']['helpstring'].strip('"')))
            out.extend('    %s = %d,\n' % c for c in t['consts'])
            out.append('};\n')
    out.append('\n#endif\n')
    write(path, ''.join(out))


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def help_of(item):
    h = item['attrs'].get('helpstring', '""')
    return json.loads(h)


TYPEFLAGS = {
    'interface': 'TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE',
    'dispinterface': 'TYPEFLAG_FDISPATCHABLE',
    'enum': '0',
}


def write_data(model, path):
    lib = model.lib
    out = ['// Generated from resources/velm.idl by scripts/generate_typelib.py: do not edit.\n'
           '// The dispatch tables of %s: one thunk per member calls its vtable slot with the\n'
           '// arguments the generic Invoke has already converted to the declared types.\n'
           '#include "typelib_data.h"\n\n#include <velm/automation.h>\n\nnamespace {\n\n' % lib['name']]
    for t in model.types:
        if t['kind'] not in ('interface', 'dispinterface'):
            continue
        for slot, (cname, m) in enumerate(vtable_methods(t) if t['kind'] == 'interface' else []):
            args = []
            k = 0
            for p in m['params']:
                if p['retval']:
                    if p['vt'] in ('VT_DISPATCH',):
                        args.append('reinterpret_cast<%s**>(&r->pdispVal)' % p['ctype'])
                    elif p['ctype'] != SCALARS.get(p['type'], (0, p['ctype']))[1]:
                        args.append('reinterpret_cast<%s*>(&r->%s)' % (p['ctype'], p['field']))
                    else:
                        args.append('&r->%s' % p['field'])
                    continue
                if p['byref']:
                    if p['vt'] == 'VT_DISPATCH':
                        args.append('reinterpret_cast<%s**>(a[%d].ppdispVal)' % (p['ctype'], k))
                    else:
                        args.append('a[%d].%s' % (k, p['reffield']))
                else:
                    if p['vt'] == 'VT_DISPATCH':
                        args.append('reinterpret_cast<%s*>(a[%d].pdispVal)' % (p['ctype'], k))
                    else:
                        args.append('a[%d].%s' % (k, p['field']))
                k += 1
            unused_a = '' if k else ' /*a*/'
            unused_r = '' if any(p['retval'] for p in m['params']) else ' /*r*/'
            out.append('HRESULT Call_%s_%s(void* self, VARIANT*%s, VARIANT*%s) {\n'
                       '    return static_cast<%s*>(self)->%s(%s);\n}\n\n'
                       % (t['name'], cname, unused_a if not k else ' a', unused_r if unused_r else ' r',
                          t['name'], cname, ', '.join(args)))
    for ti, t in enumerate(model.types):
        if t['kind'] in ('interface', 'dispinterface'):
            for mi, m in enumerate(t['members']):
                if not m['params']:
                    continue
                out.append('const VelmParamDesc kParams_%d_%d[] = {\n' % (ti, mi))
                for p in m['params']:
                    flags = ' | '.join(f for f, on in (('PARAMFLAG_FIN', p['in']), ('PARAMFLAG_FOUT', p['out']),
                                                        ('PARAMFLAG_FRETVAL', p['retval'])) if on)
                    out.append('    {%s, %s, %s, %d, %d},\n' % (c_string(p['name']) if p['name'] else 'nullptr',
                                                                p['vt'], flags, 1 if p['byref'] else 0, p['ref']))
                out.append('};\n')
            out.append('const VelmFuncDesc kFuncs_%d[] = {\n' % ti)
            slots = iter(vtable_methods(t)) if t['kind'] == 'interface' else None
            for mi, m in enumerate(t['members']):
                slot = 7 + mi if t['kind'] == 'interface' else -1
                thunk = 'Call_%s_%s' % (t['name'], next(slots)[0]) if slots else 'nullptr'
                params = ('kParams_%d_%d' % (ti, mi)) if m['params'] else 'nullptr'
                out.append('    {%s, %d, %s, %d, %s, %d, %s, %s},\n' % (
                    c_string(m['name']), m['id'], m['invkind'], slot, c_string(help_of(m)),
                    len(m['params']), params, thunk))
            out.append('};\n')
        elif t['kind'] == 'enum':
            out.append('const VelmConstDesc kConsts_%d[] = {\n' % ti)
            out.extend('    {%s, %d},\n' % (c_string(n), v) for n, v in t['consts'])
            out.append('};\n')
        elif t['kind'] == 'coclass':
            out.append('const VelmImplDesc kImpls_%d[] = {\n' % ti)
            for name, a in t['impls']:
                flags = ' | '.join(f for f, on in (('IMPLTYPEFLAG_FDEFAULT', 'default' in a),
                                                   ('IMPLTYPEFLAG_FSOURCE', 'source' in a)) if on) or '0'
                out.append('    {%d, %s},\n' % (model.index[name], flags))
            out.append('};\n')
    out.append('\nconst VelmTypeDesc kTypes[] = {\n')
    for ti, t in enumerate(model.types):
        kind = {'interface': 'TKIND_DISPATCH', 'dispinterface': 'TKIND_DISPATCH',
                'enum': 'TKIND_ENUM', 'coclass': 'TKIND_COCLASS'}[t['kind']]
        guid = guid_c(model.guid(t)) if 'uuid' in t['attrs'] else '{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}'
        if t['kind'] == 'coclass':
            flags = '0' if 'noncreatable' in t['attrs'] else 'TYPEFLAG_FCANCREATE'
            count, funcs, consts, impls = len(t['impls']), 'nullptr', 'nullptr', 'kImpls_%d' % ti
        elif t['kind'] == 'enum':
            flags, count, funcs, consts, impls = '0', len(t['consts']), 'nullptr', 'kConsts_%d' % ti, 'nullptr'
        else:
            flags = TYPEFLAGS[t['kind']]
            count, funcs, consts, impls = len(t['members']), 'kFuncs_%d' % ti, 'nullptr', 'nullptr'
        out.append('    {%s, %s, %s, %s, %s, %d, %s, %s, %s},\n' % (
            kind, c_string(t['name']), c_string(help_of(t)), guid, flags, count, funcs, consts, impls))
    out.append('};\n\n} // namespace\n\n')
    version = lib['attrs']['version'].split('.')
    out.append('const VelmTypeLibDesc velm::typelib::kLibrary = {%s, %s, %s, %s, %s, %s, %d, kTypes};\n' % (
        c_string(lib['name']), c_string(help_of(lib)), guid_c(lib['attrs']['uuid']), version[0], version[1],
        lib['attrs'].get('lcid', '0'), len(model.types)))
    write(path, ''.join(out))


def write_json(model, path):
    def param(p):
        return {'name': p['name'], 'type': p['type'] + '*' * p['stars'],
                'flags': [f for f in ('in', 'out', 'retval') if p[f]]}
    types = []
    for t in model.types:
        entry = {'name': t['name'], 'kind': t['kind'], 'help': help_of(t)}
        if 'uuid' in t['attrs']:
            entry['guid'] = '{' + model.guid(t).upper() + '}'
        if t['kind'] == 'enum':
            entry['constants'] = [{'name': n, 'value': v} for n, v in t['consts']]
        elif t['kind'] == 'coclass':
            entry['creatable'] = 'noncreatable' not in t['attrs']
            entry['interfaces'] = [{'name': n, 'default': 'default' in a, 'source': 'source' in a}
                                   for n, a in t['impls']]
        else:
            entry['members'] = [{'name': m['name'], 'id': m['id'],
                                 'kind': {'INVOKE_FUNC': 'method', 'INVOKE_PROPERTYGET': 'get',
                                          'INVOKE_PROPERTYPUT': 'put'}[m['invkind']],
                                 'help': help_of(m), 'params': [param(p) for p in m['params']]}
                                for m in t['members']]
        types.append(entry)
    lib = model.lib
    write(path, json.dumps({'name': lib['name'], 'help': help_of(lib),
                            'guid': '{' + lib['attrs']['uuid'].upper() + '}',
                            'version': lib['attrs']['version'], 'types': types}, indent=1) + '\n')


def write_docs(model, intro, path):
    lib = model.lib
    out = [intro.rstrip('\n') + '\n\n']
    out.append('## Reference: type library %s\n\n' % lib['name'])
    out.append('"%s", version %s, GUID `{%s}`. Generated from `resources/velm.idl`; '
               'the types in the order the library lists them.\n\n'
               % (help_of(lib), lib['attrs']['version'], lib['attrs']['uuid'].upper()))
    for t in model.types:
        if t['kind'] == 'coclass':
            creatable = 'noncreatable' not in t['attrs']
            out.append('### Class `%s`\n\n"%s". GUID `{%s}`. %s\n\n' % (
                t['name'], help_of(t), model.guid(t).upper(),
                ('Creatable: ProgID "VOVIdIruz.%s.20", version-independent "VOVIdIruz.%s".'
                 % (t['name'], t['name'])) if creatable else 'Handed out by the library only.'))
            for name, a in t['impls']:
                role = 'default source (events)' if 'source' in a else 'default interface'
                out.append('- %s: `%s`\n' % (role, name))
            out.append('\n')
        elif t['kind'] == 'enum':
            out.append('### Enumeration `%s`\n\n"%s"\n\n| Constant | Value |\n|---|---|\n' % (t['name'], help_of(t)))
            out.extend('| `%s` | %d |\n' % c for c in t['consts'])
            out.append('\n')
        else:
            what = 'dual interface' if t['kind'] == 'interface' else 'event interface (dispatch only)'
            out.append('### Interface `%s`\n\n"%s": %s, GUID `{%s}`.\n\n'
                       '| Id | Member | Kind | Parameters | Help string |\n|---|---|---|---|---|\n'
                       % (t['name'], help_of(t), what, model.guid(t).upper()))
            for m in t['members']:
                kind = {'INVOKE_FUNC': 'method', 'INVOKE_PROPERTYGET': 'get',
                        'INVOKE_PROPERTYPUT': 'put'}[m['invkind']]
                params = ', '.join(idl_param_text(p) for p in m['params']) or 'none'
                out.append('| %d | `%s` | %s | %s | "%s" |\n' % (m['id'], m['name'], kind, params, help_of(m)))
            out.append('\n')
    write(path, ''.join(out).rstrip('\n') + '\n')


def write(path, text):
    # Rewritten only when different, so a regenerated file does not rebuild what uses it.
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    idl, intro_path, outdir = argv[1:]
    try:
        with open(idl, encoding='utf-8') as f:
            model = Model(Parser(f.read()).library())
    except IdlError as e:
        print(f"{idl}: {e}", file=sys.stderr)
        return 1
    with open(intro_path, encoding='utf-8') as f:
        intro = f.read()
    os.makedirs(os.path.join(outdir, 'velm'), exist_ok=True)
    write_header(model, os.path.join(outdir, 'velm', 'automation.h'))
    write_constants(model, os.path.join(outdir, 'velm', 'automation_constants.h'))
    write_data(model, os.path.join(outdir, 'typelib_data.cpp'))
    write_json(model, os.path.join(outdir, 'velm_typelib.json'))
    write_docs(model, intro, os.path.join(outdir, 'automation.md'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
