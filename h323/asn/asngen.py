#!/usr/bin/env python3
"""Generates the typed C++ message classes and the PER descriptor tables of the H.323 modules.

    asngen.py --out-include DIR --out-src DIR MODULE.asn...

Reads the ASN.1 modules (the subset of X.680 they use), resolves the type references across the
modules, instantiates the parameterised types where they are used, and writes for each module a
header with the classes (include/h323/<prefix>.h) and several source files with the descriptor
tables the aligned-PER engine walks (src/asn/<prefix>_<n>.cpp). Nothing of the modules' text other
than type, field and alternative names reaches the output.

Module files sometimes replace a module-local definition by an import of a same-named type of
another module and keep the local definition only in a comment introduced by "-- import from X".
The local types differ on the wire from the imported ones (H.245 TransportAddress is not the
H.225.0 one), so such commented definitions are read back as local definitions of the module and
the import of that name is dropped.
"""

import argparse
import os
import re
import sys
from collections import OrderedDict

MODULE_PREFIX = {
    'H323-MESSAGES': 'H225',
    'MULTIMEDIA-SYSTEM-CONTROL': 'H245',
    'H235-SECURITY-MESSAGES': 'H235',
}

SOURCES_PER_MODULE = {'H225': 2, 'H245': 3, 'H235': 1}


class AsnError(Exception):
    pass


# ------------------------------------------------------------------------------------------------
# Reading the module text

DEF_START = re.compile(r'^--\s*([A-Z][A-Za-z0-9-]*)\s*::=')


def restore_commented_locals(text):
    """Returns (text with the commented local definitions appended, set of restored names)."""
    lines = text.split('\n')
    restored = []
    names = set()
    i = 0
    while i < len(lines):
        if re.match(r'^--\s*[Ii]mport from\s+[A-Z]', lines[i]):
            i += 1
            body = []
            depth = 0
            active = False
            while i < len(lines):
                line = lines[i]
                stripped = line.strip()
                if stripped and not stripped.startswith('--'):
                    break
                if not active:
                    m = DEF_START.match(line)
                    if m:
                        active = True
                        names.add(m.group(1))
                        body = []
                if active and line.startswith('--'):
                    content = line[2:]
                    # a trailing comment inside the commented line ends at the next "--"
                    content = content.split('--')[0]
                    body.append(content)
                    depth += content.count('{') - content.count('}')
                    open_paren = ''.join(body).count('(') - ''.join(body).count(')')
                    joined = ' '.join(body).strip()
                    if depth <= 0 and open_paren <= 0 and not joined.endswith('::=') \
                            and not joined.endswith(','):
                        restored.append(' '.join(body))
                        active = False
                        depth = 0
                i += 1
            continue
        i += 1
    return text, restored, names


def strip_comments(text):
    out = []
    for line in text.split('\n'):
        res = ''
        pos = 0
        in_comment = False
        in_string = False
        while pos < len(line):
            if not in_comment and line[pos] == '"':
                in_string = not in_string
                res += line[pos]
                pos += 1
                continue
            if not in_string and line.startswith('--', pos):
                in_comment = not in_comment
                pos += 2
                continue
            if not in_comment:
                res += line[pos]
            pos += 1
        out.append(res)
    return '\n'.join(out)


TOKEN_RE = re.compile(r'''
    (?P<ws>\s+)
  | (?P<assign>::=)
  | (?P<ellipsis>\.\.\.)
  | (?P<range>\.\.)
  | (?P<lbb>\[\[)
  | (?P<rbb>\]\])
  | (?P<string>"[^"]*")
  | (?P<number>-?[0-9]+)
  | (?P<ident>&?[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)
  | (?P<sym>[{}()\[\],;.|^!@<>:])
''', re.VERBOSE)


def tokenize(text):
    tokens = []
    pos = 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise AsnError('cannot read near: %r' % text[pos:pos + 40])
        pos = m.end()
        kind = m.lastgroup
        if kind == 'ws':
            continue
        tokens.append(m.group(kind))
    return tokens


# ------------------------------------------------------------------------------------------------
# Syntax tree

class Type:
    def __init__(self, kind, **kw):
        self.kind = kind            # BOOLEAN NULL INTEGER ENUMERATED BITSTRING OCTETSTRING OID
        self.constraints = []       # STRING SEQUENCE CHOICE SEQOF REF OPEN
        self.__dict__.update(kw)


class Component:
    def __init__(self, name, type_, optional, extension):
        self.name = name
        self.type = type_
        self.optional = optional
        self.extension = extension


class Constraint:
    """PER-visible part of one constraint: value range, size, alphabet, contained type."""

    def __init__(self):
        self.value = None      # (lb, ub, ext)
        self.size = None       # (lb, ub, ext)
        self.alphabet = None   # string of permitted characters
        self.contained = None  # Type


STRING_TYPES = ('IA5String', 'BMPString', 'NumericString', 'PrintableString', 'VisibleString',
                'GeneralString')


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.p = 0

    def peek(self, k=0):
        return self.t[self.p + k] if self.p + k < len(self.t) else None

    def next(self):
        tok = self.peek()
        if tok is None:
            raise AsnError('unexpected end of module')
        self.p += 1
        return tok

    def expect(self, tok):
        got = self.next()
        if got != tok:
            raise AsnError('expected %r, got %r near %r' % (tok, got, self.t[self.p - 5:self.p + 5]))

    def accept(self, tok):
        if self.peek() == tok:
            self.p += 1
            return True
        return False

    def skip_braces(self):
        self.expect('{')
        depth = 1
        while depth:
            tok = self.next()
            if tok == '{':
                depth += 1
            elif tok == '}':
                depth -= 1

    # module ----------------------------------------------------------------------------------
    def module(self):
        name = self.next()
        if self.peek() == '{':
            self.skip_braces()
        while self.next() != '::=':
            pass
        self.expect('BEGIN')
        imports = {}
        if self.accept('IMPORTS'):
            symbols = []
            while not self.accept(';'):
                tok = self.next()
                if tok == 'FROM':
                    mod = self.next()
                    if self.peek() == '{':
                        self.skip_braces()
                    for s in symbols:
                        imports[s] = mod
                    symbols = []
                elif tok in (',',):
                    continue
                elif tok == '{':
                    self.expect('}')   # SIGNED{} in an import list
                else:
                    symbols.append(tok)
        assigns = OrderedDict()
        while not self.accept('END'):
            name_ = self.next()
            params = None
            if self.peek() == '{':
                self.next()
                params = []
                while not self.accept('}'):
                    tok = self.next()
                    if tok != ',':
                        params.append(tok)
            self.expect('::=')
            t = self.type_()
            t.params = params
            assigns[name_] = t
        return name, imports, assigns

    # types -----------------------------------------------------------------------------------
    def type_(self):
        tok = self.next()
        if tok == 'BOOLEAN':
            t = Type('BOOLEAN')
        elif tok == 'NULL':
            t = Type('NULL')
        elif tok == 'INTEGER':
            t = Type('INTEGER')
            if self.peek() == '{':
                raise AsnError('named numbers are not supported')
        elif tok == 'ENUMERATED':
            t = self.enumerated()
        elif tok == 'BIT':
            self.expect('STRING')
            t = Type('BITSTRING')
        elif tok == 'OCTET':
            self.expect('STRING')
            t = Type('OCTETSTRING')
        elif tok == 'OBJECT':
            self.expect('IDENTIFIER')
            t = Type('OID')
        elif tok in STRING_TYPES:
            t = Type('STRING', strtype=tok)
        elif tok in ('SEQUENCE', 'SET'):
            if self.peek() == '{':
                if tok == 'SET':
                    raise AsnError('SET is not supported')
                t = self.sequence()
            else:
                size = None
                if self.peek() == 'SIZE':
                    self.next()
                    size = self.constraint_body_paren()
                elif self.peek() == '(':
                    size = self.constraint()
                self.expect('OF')
                if re.match(r'^[a-z]', self.peek()) and self.peek(1) not in (None,) and \
                        self.peek(1) not in (',', '}'):
                    self.next()  # element name (SEQUENCE OF name Type)
                elem = self.type_()
                t = Type('SEQOF', element=elem)
                if size is not None:
                    if isinstance(size, Constraint) and size.size is None and size.value is not None:
                        c = Constraint()
                        c.size = size.value
                        size = c
                    t.constraints.append(size)
        elif tok == 'CHOICE':
            t = self.choice()
        elif tok == 'TYPE-IDENTIFIER':
            self.expect('.')
            self.expect('&Type')
            t = Type('OPEN', contained=None)
        elif re.match(r'^[A-Z]', tok):
            args = None
            if self.peek() == '{':
                self.next()
                args = []
                while not self.accept('}'):
                    a = self.type_()
                    args.append(a)
                    self.accept(',')
            t = Type('REF', name=tok, args=args)
        else:
            raise AsnError('unknown type %r near %r' % (tok, self.t[self.p - 5:self.p + 5]))
        while self.peek() == '(':
            c = self.constraint()
            if c is not None:
                if t.kind == 'OPEN' and c.contained is not None:
                    t.contained = c.contained
                else:
                    t.constraints.append(c)
        return t

    def enumerated(self):
        self.expect('{')
        root, ext, extensible = [], [], False
        nextval = 0
        while True:
            tok = self.next()
            if tok == '}':
                break
            if tok == ',':
                continue
            if tok == '...':
                extensible = True
                continue
            value = None
            if self.accept('('):
                value = int(self.next())
                self.expect(')')
            (ext if extensible else root).append([tok, value])
        used = set(v for _, v in root + ext if v is not None)
        for item in root:
            if item[1] is None:
                while nextval in used:
                    nextval += 1
                item[1] = nextval
                used.add(nextval)
        for item in ext:
            if item[1] is None:
                item[1] = max(used) + 1 if used else 0
                used.add(item[1])
        return Type('ENUMERATED', root=root, ext=ext, extensible=extensible)

    def members(self, is_sequence):
        """'{' components or alternatives '}' -> (list of Component, extensible)."""
        self.expect('{')
        members = []
        markers = 0
        while True:
            tok = self.peek()
            if tok == '}':
                self.next()
                break
            if tok == ',':
                self.next()
                continue
            if tok == '...':
                self.next()
                markers += 1
                if markers > 1 and is_sequence:
                    raise AsnError('root components after the second extension marker')
                continue
            if tok == '[[':
                raise AsnError('extension addition groups are not supported')
            name = self.next()
            t = self.type_()
            optional = False
            if is_sequence and self.accept('OPTIONAL'):
                optional = True
            elif self.peek() == 'DEFAULT':
                raise AsnError('DEFAULT is not supported')
            members.append(Component(name, t, optional, markers > 0))
        return members, markers > 0

    def sequence(self):
        comps, extensible = self.members(True)
        return Type('SEQUENCE', components=comps, extensible=extensible)

    def choice(self):
        alts, extensible = self.members(False)
        return Type('CHOICE', alternatives=alts, extensible=extensible)

    # constraints -----------------------------------------------------------------------------
    def constraint(self):
        """'(' ElementSetSpecs ')' -> Constraint, or None when not PER-visible."""
        self.expect('(')
        if self.peek() == 'CONSTRAINED':
            self.next()
            self.expect('BY')
            self.skip_braces()
            self.expect(')')
            return None
        c = self.element_set_specs()
        self.expect(')')
        return c

    def constraint_body_paren(self):
        c = self.constraint()
        out = Constraint()
        out.size = c.value if c else None
        return out

    def element_set_specs(self):
        c = self.element_set()
        if self.accept(','):
            self.expect('...')
            c = c or Constraint()
            if c.value:
                c.value = (c.value[0], c.value[1], True)
            if c.size:
                c.size = (c.size[0], c.size[1], True)
            if self.accept(','):
                self.element_set()  # additional set: not PER-visible for the root bounds
        return c

    def element_set(self):
        c = self.intersection()
        while self.peek() in ('|', 'UNION'):
            raise AsnError('union constraints are not supported')
        return c

    def intersection(self):
        c = self.element()
        while self.peek() in ('^', 'INTERSECTION'):
            self.next()
            d = self.element()
            c = merge(c, d)
        return c

    def element(self):
        tok = self.peek()
        if tok == 'SIZE':
            self.next()
            inner = self.constraint()
            c = Constraint()
            c.size = inner.value
            return c
        if tok == 'FROM':
            self.next()
            inner = self.constraint()
            c = Constraint()
            c.alphabet = inner.alphabet
            return c
        if tok == 'WITH':
            self.next()
            if self.accept('COMPONENTS'):
                self.skip_braces()
            else:
                self.expect('COMPONENT')
                self.constraint()
            return Constraint()
        if tok == '(':
            return self.constraint()
        if tok is not None and tok.startswith('"'):
            self.next()
            c = Constraint()
            c.alphabet = tok[1:-1]
            return c
        if tok is not None and (re.match(r'^-?[0-9]+$', tok) or tok in ('MIN', 'MAX')):
            lo = self.bound()
            hi = lo
            if self.accept('..'):
                hi = self.bound()
            c = Constraint()
            c.value = (lo, hi, False)
            return c
        if tok is not None and re.match(r'^[A-Z]', tok):
            c = Constraint()
            c.contained = self.type_()
            return c
        raise AsnError('unknown constraint near %r' % self.t[self.p - 3:self.p + 5])

    def bound(self):
        tok = self.next()
        if tok == 'MIN' or tok == 'MAX':
            return None
        return int(tok)


def merge(a, b):
    c = Constraint()
    for attr in ('value', 'size', 'alphabet', 'contained'):
        va, vb = getattr(a, attr) if a else None, getattr(b, attr) if b else None
        setattr(c, attr, vb if vb is not None else va)
    return c


# ------------------------------------------------------------------------------------------------
# C++ model

def cident(name):
    return name.replace('-', '_')


class Desc:
    """One PER_TypeInfo in the generated tables."""

    def __init__(self, sym, kind, cpp, asn_name, module):
        self.sym = sym
        self.kind = kind          # Null Boolean Integer Enumerated BitString OctetString OpenType ...
        self.cpp = cpp            # C++ type of the value object
        self.asn_name = asn_name
        self.module = module      # prefix of the module whose sources define it
        self.bounds = None        # (lb, ub, ext) with None for open ends
        self.string = None        # (alphabet, bits, remap, check)
        self.cls = None           # Class for generated classes
        self.element = None       # Desc for arrays
        self.contained = None     # Desc for open types
        self.min_bits = 0
        self.needs_ops = False    # created by the engine (choice alternative, open-type contents)


class Class:
    def __init__(self, name, kind, module, asn_name):
        self.name = name          # C++ class name
        self.kind = kind          # seq choice enum open
        self.module = module
        self.asn_name = asn_name
        self.fields = []          # seq: (asn name, Desc, optional, extension); choice alternatives
        self.extensible = False
        self.enum_root = []
        self.enum_ext = []
        self.template = None      # (template name, argument C++ type) for instantiations
        self.desc = None
        self.alias_of = None


def bits_for_range(r):
    b = 0
    while (1 << b) < r:
        b += 1
    return b


def octets_for(v):
    n = 1
    while v >= (1 << (8 * n)):
        n += 1
    return n


class Generator:
    def __init__(self, modules):
        self.modules = modules          # name -> (prefix, imports, assigns)
        self.named = {}                 # (module, name) -> Desc
        self.classes = OrderedDict()    # C++ name -> Class
        self.prim = OrderedDict()       # key -> Desc
        self.instances = {}             # (module, name, arg cpp) -> Desc
        self.aliases = OrderedDict()    # prefix -> OrderedDict(alias -> C++ type)
        for prefix in MODULE_PREFIX.values():
            self.aliases[prefix] = OrderedDict()
        self.building = set()
        self.templates = OrderedDict()   # C++ template name -> (prefix, parameter names)
        self.current_module = None

    # lookups ---------------------------------------------------------------------------------
    def lookup(self, module, name):
        prefix, imports, assigns = self.modules[module]
        if name in assigns:
            return module, assigns[name]
        if name in imports:
            return self.lookup(imports[name], name)
        raise AsnError('%s: unknown type %s' % (module, name))

    # descriptors -----------------------------------------------------------------------------
    def effective(self, t):
        c = Constraint()
        for k in t.constraints:
            if k is None:
                continue
            c = merge(c, k)
        return c

    def primitive(self, t, module, extra=None):
        eff = self.effective(t)
        if extra:
            eff = merge(eff, extra)
        kind = t.kind
        if kind == 'BOOLEAN':
            return self.prim_desc('Boolean', 'PASN_Boolean', None, None, 1)
        if kind == 'NULL':
            return self.prim_desc('Null', 'PASN_Null', None, None, 0)
        if kind == 'INTEGER':
            v = eff.value
            if v and v[0] is not None and v[1] is not None:
                r = v[1] - v[0] + 1
                if r <= 1:
                    mb = 0
                elif r <= 255:
                    mb = bits_for_range(r)
                elif r <= 65536:
                    mb = 8
                else:
                    mb = bits_for_range(octets_for(r - 1)) + 8
                mb += 1 if v[2] else 0
            else:
                mb = 16
            return self.prim_desc('Integer', 'PASN_Integer', v, None, mb)
        if kind == 'BITSTRING':
            return self.prim_desc('BitString', 'PASN_BitString', eff.size, None,
                                  self.sized_min(eff.size, 1))
        if kind == 'OCTETSTRING':
            return self.prim_desc('OctetString', 'PASN_OctetString', eff.size, None,
                                  self.sized_min(eff.size, 8))
        if kind == 'OID':
            return self.prim_desc('ObjectId', 'PASN_ObjectId', None, None, 8)
        if kind == 'STRING':
            st = t.strtype
            if st == 'GeneralString':
                return self.prim_desc('GeneralString', 'PASN_GeneralString', eff.size, None,
                                      self.sized_min(eff.size, 8))
            if st == 'BMPString':
                if eff.alphabet:
                    raise AsnError('permitted alphabet on BMPString is not supported')
                return self.prim_desc('BMPString', 'PASN_BMPString', eff.size, ('', 16, False, False),
                                      self.sized_min(eff.size, 16))
            full = {
                'IA5String': ''.join(chr(i) for i in range(128)),
                'NumericString': ' 0123456789',
                'PrintableString': " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "abcdefghijklmnopqrstuvwxyz",
                'VisibleString': ''.join(chr(i) for i in range(32, 127)),
            }[st]
            alphabet = ''.join(sorted(set(eff.alphabet))) if eff.alphabet else full
            n = len(alphabet)
            b = bits_for_range(n)
            b = 1 if b <= 1 else 2 if b <= 2 else 4 if b <= 4 else 8 if b <= 8 else 16
            remap = ord(max(alphabet)) >= (1 << b)
            check = bool(eff.alphabet) or st in ('NumericString', 'PrintableString')
            cls = {'IA5String': 'PASN_IA5String', 'NumericString': 'PASN_NumericString',
                   'PrintableString': 'PASN_PrintableString',
                   'VisibleString': 'PASN_VisibleString'}[st]
            return self.prim_desc('KnownMultiplierString', cls, eff.size,
                                  (alphabet if (remap or check) else '', b, remap, check),
                                  self.sized_min(eff.size, b))
        raise AsnError('not a primitive: ' + kind)

    @staticmethod
    def sized_min(size, unit):
        if size and size[0] is not None and size[1] is not None and size[0] == size[1] \
                and not size[2]:
            return size[0] * unit
        if size and size[0] is not None and size[1] is not None and size[1] < 65536:
            return bits_for_range(size[1] - size[0] + 1) + (1 if size[2] else 0) + size[0] * unit
        return 8

    def prim_desc(self, kind, cpp, bounds, string, min_bits):
        key = (kind, cpp, bounds, string)
        if key in self.prim:
            return self.prim[key]
        sym = 'PER_p%d' % len(self.prim)
        d = Desc(sym, kind, cpp, '', None)
        d.bounds = bounds
        d.string = string
        d.min_bits = min_bits
        self.prim[key] = d
        return d

    def named_desc(self, module, name):
        key = (module, name)
        if key in self.named:
            return self.named[key]
        prefix = self.modules[module][0]
        t = self.modules[module][2][name]
        if t.params:
            raise AsnError('parameterised type %s used without arguments' % name)
        if key in self.building:
            raise AsnError('type %s refers to itself through a type reference' % name)
        self.building.add(key)
        cname = prefix + '_' + cident(name)
        saved = self.current_module
        self.current_module = module
        d = self.build(t, module, cname, name, {})
        self.current_module = saved
        self.building.discard(key)
        self.named[key] = d
        if d.cls is None or d.cls.name != cname:
            self.aliases[prefix].setdefault(cname, d)
        return d

    def build(self, t, module, cname, asn_name, params):
        """Descriptor of type t; constructed types become classes named cname."""
        prefix = self.modules[module][0]
        kind = t.kind
        if kind in ('BOOLEAN', 'NULL', 'INTEGER', 'BITSTRING', 'OCTETSTRING', 'OID', 'STRING'):
            return self.primitive(t, module)
        if kind == 'REF':
            if t.name in params:
                return params[t.name]
            if t.args is not None:
                return self.instantiate(t, module, params)
            tmod, target = self.lookup(module, t.name)
            base = self.named_desc(tmod, t.name)
            eff = self.effective(t)
            if base.cls is None and base.kind not in ('Array',) and \
                    (eff.value or eff.size or eff.alphabet):
                return self.primitive(target if target.kind != 'REF' else self.resolve_prim(tmod, target),
                                      tmod, eff)
            return base
        if kind == 'OPEN':
            cls = self.new_class(cname, 'open', prefix, asn_name)
            d = self.class_desc(cls, 'OpenType', 'PASN_OctetString')
            if t.contained is not None:
                d.contained = self.build(t.contained, module, cname + '_contained', '', params)
                d.contained.needs_ops = True
            d.min_bits = 8
            return d
        if kind == 'SEQOF':
            elem_name = cname[:-6] if cname.endswith('_array') else cname + '_element'
            ed = self.build(t.element, module,
                            elem_name + '_array' if t.element.kind == 'SEQOF' else elem_name, '', params)
            eff = self.effective(t)
            sym = cname + '_Info'
            d = Desc(sym, 'Array', 'PASN_ArrayOf<%s>' % ed.cpp, asn_name, prefix)
            d.element = ed
            d.bounds = eff.size
            size = eff.size
            d.min_bits = self.sized_min(size, 0) + (size[0] * ed.min_bits if size and size[0] else 0)
            elem_short = ed.cpp[len(prefix) + 1:] if ed.cpp.startswith(prefix + '_') else ed.cpp
            elem_short = re.sub(r'[<>]', '_', elem_short).strip('_')
            self.aliases[prefix].setdefault(prefix + '_ArrayOf_' + elem_short, d)
            self.register_anon(d)
            return d
        if kind == 'SEQUENCE':
            cls = self.new_class(cname, 'seq', prefix, asn_name)
            d = self.class_desc(cls, 'Sequence', cname)
            cls.extensible = t.extensible
            mb = 1 if t.extensible else 0
            for comp in t.components:
                fname = cname + '_' + cident(comp.name)
                fd = self.build(comp.type, module, fname if comp.type.kind != 'SEQOF' else fname + '_array',
                                '', params)
                cls.fields.append((comp.name, fd, comp.optional, comp.extension))
                if not comp.extension:
                    mb += 1 if comp.optional else fd.min_bits
            d.min_bits = mb
            return d
        if kind == 'CHOICE':
            cls = self.new_class(cname, 'choice', prefix, asn_name)
            d = self.class_desc(cls, 'Choice', cname)
            cls.extensible = t.extensible
            root = 0
            for alt in t.alternatives:
                aname = cname + '_' + cident(alt.name)
                ad = self.build(alt.type, module, aname if alt.type.kind != 'SEQOF' else aname + '_array',
                                '', params)
                cls.fields.append((alt.name, ad, False, alt.extension))
                ad.needs_ops = True
                if not alt.extension:
                    root += 1
            mins = [f[1].min_bits for f in cls.fields if not f[3]]
            d.min_bits = (1 if t.extensible else 0) + bits_for_range(root) + (min(mins) if mins else 0)
            return d
        if kind == 'ENUMERATED':
            cls = self.new_class(cname, 'enum', prefix, asn_name)
            d = self.class_desc(cls, 'Enumerated', cname)
            cls.extensible = t.extensible
            cls.enum_root = t.root
            cls.enum_ext = t.ext
            d.min_bits = (1 if t.extensible else 0) + bits_for_range(len(t.root))
            return d
        raise AsnError('cannot build ' + kind)

    def resolve_prim(self, module, t):
        while t.kind == 'REF':
            module, t2 = self.lookup(module, t.name)
            merged = Type(t2.kind, **{k: v for k, v in t2.__dict__.items() if k not in ('kind', 'constraints')})
            merged.constraints = list(t2.constraints) + list(t.constraints)
            t = merged
        return t

    def instantiate(self, t, module, params):
        tmod, target = self.lookup(module, t.name)
        if not target.params or len(target.params) != len(t.args):
            raise AsnError('bad arguments for ' + t.name)
        args = []
        for a in t.args:
            args.append(self.build(a, module, None, '', params))
        key = (tmod, t.name, tuple(a.cpp for a in args))
        if key in self.instances:
            return self.instances[key]
        tprefix = self.modules[tmod][0]
        # the instance lives in the module that names its arguments
        home = self.modules[module][0]
        arg_cpp = ', '.join(a.cpp for a in args)
        cname = '%s_%s<%s>' % (tprefix, cident(t.name), arg_cpp)
        base_name = '%s_%s_%s' % (tprefix, cident(t.name), '_'.join(re.sub(r'\W', '_', a.cpp) for a in args))
        inner = dict(zip(target.params, args))
        d = self.build_instance(target, tmod, home, cname, base_name, t.name, inner)
        d.cls.template = ('%s_%s' % (tprefix, cident(t.name)), arg_cpp, target.params)
        self.templates[d.cls.template[0]] = (tprefix, target.params)
        self.instances[key] = d
        return d

    def build_instance(self, target, tmod, home, cname, base_name, asn_name, params):
        if target.kind != 'SEQUENCE':
            raise AsnError('only parameterised SEQUENCE types are supported')
        cls = self.new_class(cname, 'seq', home, asn_name)
        cls.sym_base = base_name
        d = self.class_desc(cls, 'Sequence', cname, base_name + '_Info')
        cls.extensible = target.extensible
        mb = 1 if target.extensible else 0
        for comp in target.components:
            fd = self.build(comp.type, tmod, base_name + '_' + cident(comp.name), '', params)
            cls.fields.append((comp.name, fd, comp.optional, comp.extension))
            if not comp.extension:
                mb += 1 if comp.optional else fd.min_bits
        d.min_bits = mb
        return d

    def new_class(self, cname, kind, prefix, asn_name):
        if cname in self.classes:
            raise AsnError('two types map to the C++ name ' + cname)
        cls = Class(cname, kind, prefix, asn_name)
        cls.sym_base = cname
        self.classes[cname] = cls
        return cls

    def class_desc(self, cls, kind, cpp, sym=None, module=None):
        d = Desc(sym or cls.name + '_Info', kind, cls.name, cls.asn_name, cls.module)
        d.cls = cls
        cls.desc = d
        if cls.asn_name and not cls.template and self.current_module:
            # visible to references from inside its own fields (recursive types)
            self.named[(self.current_module, cls.asn_name)] = d
        return d

    def register_anon(self, d):
        self.anon = getattr(self, 'anon', [])
        self.anon.append(d)

    def run(self, order):
        self.anon = []
        for module in order:
            for name, t in self.modules[module][2].items():
                if t.params:
                    continue
                self.named_desc(module, name)


# ------------------------------------------------------------------------------------------------
# Output

def cstr(s):
    out = '"'
    for ch in s:
        if ch == '"' or ch == '\\':
            out += '\\' + ch
        elif 32 <= ord(ch) < 127:
            out += ch
        else:
            out += '\\x%02x""' % ord(ch)
    return out + '"'


def bounds_init(b):
    if not b:
        return '{0, 0, 0}'
    lb, ub, ext = b
    flags = []
    if lb is not None:
        flags.append('PER_HasLower')
    if ub is not None:
        flags.append('PER_HasUpper')
    if ext:
        flags.append('PER_Extensible')
    return '{%sLL, %sLL, %s}' % (lb if lb is not None else 0, ub if ub is not None else 0,
                                 ' | '.join(flags) if flags else '0')


def ops_of(d):
    if d.cls is not None and not d.needs_ops:
        return 'nullptr'
    return '&PER_OpsHolder<%s>::ops' % d.cpp


class Writer:
    def __init__(self, gen, inc_dir, src_dir):
        self.g = gen
        self.inc = inc_dir
        self.src = src_dir
        self.files = {}

    def emit(self, path, text):
        self.files[path] = text

    def all_descs(self):
        """Every non-class, non-primitive descriptor (arrays) plus class descriptors."""
        return self.g.anon

    def module_classes(self, prefix):
        return [c for c in self.g.classes.values() if c.module == prefix]

    def topo(self, prefix):
        classes = self.module_classes(prefix)
        names = {c.name for c in classes}
        order, state = [], {}

        def deps(d):
            while d.kind == 'Array':
                d = d.element
            return [d.cls.name] if d.cls is not None else []

        def visit(c, stack):
            st = state.get(c.name)
            if st == 2:
                return
            if st == 1:
                raise AsnError('types contain each other: ' + ' -> '.join(stack + [c.name]))
            state[c.name] = 1
            if c.kind == 'seq':
                for f in c.fields:
                    for dn in deps(f[1]):
                        if dn in names:
                            visit(self.g.classes[dn], stack + [c.name])
            state[c.name] = 2
            order.append(c)

        for c in classes:
            visit(c, [])
        return order

    def header(self, prefix, includes):
        g = self.g
        out = []
        guard = 'H323_%s_H' % prefix
        out.append('// Generated by h323/asn/asngen.py from the ASN.1 module; do not edit.')
        out.append('#ifndef %s' % guard)
        out.append('#define %s' % guard)
        out.append('')
        out.append('#include "h323/per.h"')
        for inc in includes:
            out.append('#include "h323/%s.h"' % inc)
        out.append('')
        classes = self.topo(prefix)
        for tname, (tprefix, tparams) in g.templates.items():
            if tprefix == prefix:
                out.append('template <%s> class %s;' % (', '.join('class ' + p for p in tparams), tname))
        for c in classes:
            if c.template:
                out.append('template <> class %s;' % c.name)
            else:
                out.append('class %s;' % c.name)
        out.append('')
        for c in classes:
            out.append('extern const PER_TypeInfo %s;' % c.desc.sym)
        out.append('')
        for alias, d in g.aliases[prefix].items():
            if alias in g.classes:
                continue
            out.append('using %s = %s;' % (alias, d.cpp))
        out.append('')
        for c in classes:
            out.extend(self.class_decl(c))
            out.append('')
        out.append('#endif')
        return '\n'.join(out) + '\n'

    def module_rank(self, prefix):
        return ['H235', 'H245', 'H225'].index(prefix)

    def class_decl(self, c):
        out = []
        head = 'template <> class %s' % c.name if c.template else 'class %s' % c.name
        sym = c.desc.sym
        if c.kind == 'seq':
            out.append('%s : public PASN_Sequence, public PER_Codec<%s> {' % (head, c.name))
            out.append(' public:')
            out.append('  PER_SEQUENCE_CLASS(%s, %s)' % (c.name.split('<')[0] if not c.template else c.name, sym))
            opts = [f for f in c.fields if f[2] or f[3]]
            default_mask = 0
            if opts:
                out.append('  enum OptionalFields {')
                for i, f in enumerate(opts):
                    out.append('    e_%s,' % cident(f[0]))
                    if f[3] and not f[2]:
                        default_mask |= 1 << i
                out.append('  };')
            if len(opts) > 128:
                raise AsnError('%s has more than 128 optional fields' % c.name)
            if default_mask:
                lo = default_mask & ((1 << 64) - 1)
                hi = default_mask >> 64
                out.append('  %s() : PASN_Sequence(0x%xULL, 0x%xULL) {}' % (c.name.split('<')[0], lo, hi))
            for f in c.fields:
                out.append('  %s m_%s;' % (f[1].cpp, cident(f[0])))
            out.append('};')
        elif c.kind == 'choice':
            out.append('%s : public PASN_Choice, public PER_Codec<%s> {' % (head, c.name))
            out.append(' public:')
            out.append('  PER_CHOICE_CLASS(%s, %s)' % (c.name.split('<')[0], sym))
            out.append('  enum Choices {')
            for f in c.fields:
                out.append('    e_%s,' % cident(f[0]))
            out.append('  };')
            seen = []
            for f in c.fields:
                if f[1].cpp in seen or f[1].cpp == 'PASN_Null':
                    continue
                seen.append(f[1].cpp)
                out.append('  operator %s&();' % f[1].cpp)
                out.append('  operator const %s&() const;' % f[1].cpp)
            out.append('};')
        elif c.kind == 'enum':
            out.append('%s : public PASN_Enumeration, public PER_Codec<%s> {' % (head, c.name))
            out.append(' public:')
            out.append('  PER_ENUM_CLASS(%s, %s)' % (c.name, sym))
            out.append('  enum Enumerations {')
            for n, v in c.enum_root + c.enum_ext:
                out.append('    e_%s = %d,' % (cident(n), v))
            out.append('  };')
            out.append('};')
        elif c.kind == 'open':
            out.append('%s : public PASN_OctetString, public PER_Codec<%s> {' % (head, c.name))
            out.append(' public:')
            out.append('  PER_OPEN_CLASS(%s, %s)' % (c.name, sym))
            out.append('};')
        return out

    def type_info(self, d):
        """Initializer of one PER_TypeInfo."""
        detail = 'nullptr'
        if d.kind == 'Sequence':
            detail = '&%s_seq' % d.cls.sym_base
        elif d.kind == 'Choice':
            detail = '&%s_choice' % d.cls.sym_base
        elif d.kind == 'Enumerated':
            detail = '&%s_enum' % d.cls.sym_base
        elif d.kind == 'Array':
            detail = '&%s_array' % d.sym
        elif d.kind == 'OpenType' and d.contained is not None:
            detail = '&%s' % d.contained.sym
        elif d.kind == 'KnownMultiplierString' or d.kind == 'BMPString':
            detail = '&%s_str' % d.sym
        return '{PER_Kind::%s, %s, %s, %s, %s, %d}' % (
            d.kind, cstr(d.asn_name or ''), ops_of(d), bounds_init(d.bounds), detail, d.min_bits)

    def class_tables(self, c):
        out = []
        base = c.sym_base
        if c.kind == 'seq':
            opt_index = 0
            rows = []
            root_count = 0
            root_opts = 0
            for f in c.fields:
                if f[2] or f[3]:
                    oi = opt_index
                    opt_index += 1
                else:
                    oi = -1
                if not f[3]:
                    root_count += 1
                    if f[2]:
                        root_opts += 1
                rows.append('  {%s, offsetof(%s, m_%s), &%s, %d, %s},' % (
                    cstr(f[0]), c.name, cident(f[0]), f[1].sym, oi, 'true' if f[2] else 'false'))
            if rows:
                out.append('static const PER_FieldInfo %s_fields[] = {' % base)
                out.extend(rows)
                out.append('};')
            out.append('static const PER_SequenceInfo %s_seq = {%s, %d, %d, %d, %s};' % (
                base, base + '_fields' if rows else 'nullptr', len(c.fields), root_count, root_opts,
                'true' if c.extensible else 'false'))
        elif c.kind == 'choice':
            out.append('static const PER_AltInfo %s_alts[] = {' % base)
            root = 0
            for f in c.fields:
                out.append('  {%s, &%s},' % (cstr(f[0]), f[1].sym))
                if not f[3]:
                    root += 1
            out.append('};')
            out.append('static const PER_ChoiceInfo %s_choice = {%s_alts, %d, %d, %s};' % (
                base, base, len(c.fields), root, 'true' if c.extensible else 'false'))
        elif c.kind == 'enum':
            root_sorted = sorted(v for _, v in c.enum_root)
            ext_vals = [v for _, v in c.enum_ext]
            names = {v: n for n, v in c.enum_root + c.enum_ext}
            allv = root_sorted + ext_vals
            out.append('static const int32_t %s_values[] = {%s};' % (base, ', '.join(str(v) for v in allv)))
            out.append('static const char* const %s_names[] = {%s};' % (
                base, ', '.join(cstr(names[v]) for v in allv)))
            out.append('static const PER_EnumInfo %s_enum = {%s_values, %s_names, %d, %d, %s};' % (
                base, base, base, len(allv), len(root_sorted), 'true' if c.extensible else 'false'))
        return out

    def class_methods(self, c):
        out = []
        if c.kind == 'choice':
            seen = []
            for f in c.fields:
                if f[1].cpp in seen or f[1].cpp == 'PASN_Null':
                    continue
                seen.append(f[1].cpp)
                out.append('%s::operator %s&() { return GetAs<%s>(); }' % (c.name, f[1].cpp, f[1].cpp))
                out.append('%s::operator const %s&() const { return GetAs<%s>(); }' % (
                    c.name, f[1].cpp, f[1].cpp))
        return out

    def write(self):
        g = self.g
        deps = {'H235': [], 'H245': [], 'H225': ['h235', 'h245']}
        for prefix in ('H235', 'H245', 'H225'):
            self.emit(os.path.join(self.inc, prefix.lower() + '.h'), self.header(prefix, deps[prefix]))
        # every descriptor is declared in asn_tables.h (declarations need only per.h)
        internal = ['// Generated by h323/asn/asngen.py; do not edit.',
                    '#ifndef H323_ASN_TABLES_H', '#define H323_ASN_TABLES_H', '',
                    '#include <cstddef>', '', '#include "h323/per.h"', '']
        for d in g.prim.values():
            internal.append('extern const PER_TypeInfo %s;' % d.sym)
        for d in g.anon:
            internal.append('extern const PER_TypeInfo %s;' % d.sym)
        internal += ['', '#endif']
        self.emit(os.path.join(self.src, 'asn_tables.h'), '\n'.join(internal) + '\n')

        common = ['// Generated by h323/asn/asngen.py; do not edit.', '#include "asn_tables.h"', '']
        for d in g.prim.values():
            if d.string is not None:
                alphabet, bits, remap, check = d.string
                common.append('static const PER_StringInfo %s_str = {%s, %d, %d, %s, %s};' % (
                    d.sym, cstr(alphabet), len(alphabet), bits, 'true' if remap else 'false',
                    'true' if check else 'false'))
            common.append('extern const PER_TypeInfo %s = %s;' % (d.sym, self.type_info(d)))
        self.emit(os.path.join(self.src, 'asn_primitives.cpp'), '\n'.join(common) + '\n')

        for prefix in ('H235', 'H245', 'H225'):
            classes = self.topo(prefix)
            arrays = [d for d in g.anon if d.module == prefix]
            n = SOURCES_PER_MODULE[prefix]
            chunk = (len(classes) + n - 1) // n
            achunk = (len(arrays) + n - 1) // n
            for i in range(n):
                body = ['// Generated by h323/asn/asngen.py; do not edit.',
                        '#include "h323/%s.h"' % prefix.lower(), '#include "asn_tables.h"', '',
                        '#pragma GCC diagnostic ignored "-Winvalid-offsetof"', '']
                for d in arrays[i * achunk:(i + 1) * achunk]:
                    body.append('static const PER_ArrayInfo %s_array = {&%s, &PER_ArrayOpsHolder<%s>::ops};' % (
                        d.sym, d.element.sym, d.cpp))
                    body.append('extern const PER_TypeInfo %s = %s;' % (d.sym, self.type_info(d)))
                body.append('')
                for c in classes[i * chunk:(i + 1) * chunk]:
                    body.extend(self.class_tables(c))
                    body.append('extern const PER_TypeInfo %s = %s;' % (c.desc.sym, self.type_info(c.desc)))
                    body.extend(self.class_methods(c))
                    body.append('')
                self.emit(os.path.join(self.src, '%s_%d.cpp' % (prefix.lower(), i + 1)),
                          '\n'.join(body) + '\n')

    def save(self, check=False):
        stale = []
        for name in sorted(os.listdir(self.src)) if os.path.isdir(self.src) else []:
            path = os.path.join(self.src, name)
            if path in self.files:
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                generated = f.readline().startswith('// Generated by h323/asn/asngen.py')
            if generated:
                stale.append(path)
                if not check:
                    os.remove(path)
        for path, text in sorted(self.files.items()):
            old = None
            if os.path.exists(path):
                with open(path, encoding='utf-8') as f:
                    old = f.read()
            if old != text:
                stale.append(path)
                if not check:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, 'w', encoding='utf-8') as f:
                        f.write(text)
        return stale


def load(paths):
    modules = {}
    restored_report = []
    for path in paths:
        with open(path, encoding='utf-8', errors='replace') as f:
            raw = f.read()
        raw, restored, names = restore_commented_locals(raw)
        text = strip_comments(raw)
        # the restored definitions go in before END
        end = text.rfind('END')
        text = text[:end] + '\n' + '\n'.join(strip_comments(r) for r in restored) + '\n' + text[end:]
        name, imports, assigns = Parser(tokenize(text)).module()
        if name not in MODULE_PREFIX:
            raise AsnError('unknown module ' + name)
        for n in names:
            imports.pop(n, None)
        restored_report.append((name, sorted(names)))
        modules[name] = (MODULE_PREFIX[name], imports, assigns)
    return modules, restored_report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out-include', required=True)
    ap.add_argument('--out-src', required=True)
    ap.add_argument('--check', action='store_true', help='only report whether the output is current')
    ap.add_argument('modules', nargs='+')
    args = ap.parse_args()
    try:
        modules, restored = load(args.modules)
        gen = Generator(modules)
        order = [m for m in ('H235-SECURITY-MESSAGES', 'MULTIMEDIA-SYSTEM-CONTROL', 'H323-MESSAGES')
                 if m in modules]
        gen.run(order)
        w = Writer(gen, os.path.join(args.out_include, 'h323'), args.out_src)
        w.write()
        stale = w.save(check=args.check)
    except AsnError as e:
        print('asngen: ' + str(e), file=sys.stderr)
        return 2
    if args.check:
        for s in stale:
            print('stale: ' + s)
        return 1 if stale else 0
    for mod, names in restored:
        if names:
            print('asngen: %s: module-local definitions restored: %s' % (mod, ', '.join(names)))
    print('asngen: %d classes, %d primitive descriptors, %d files changed' % (
        len(gen.classes), len(gen.prim), len(stale)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
