// Torus grids as OFF, ASCII PLY and binary and ASCII STL files, with the departures
// the readers' pieces must read as reading in turn does.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

struct PieceFixture {
  const char* name;
  bool crlf = false;      // CR LF line ends (OFF); CR alone (PLY)
  bool unended = false;   // no line end after the last line (and no endsolid in ASCII STL)
  bool notes = false;     // a comment and blank lines among the records; another solid (ASCII STL)
  bool polygons = false;  // now and then a hexagon
  bool dropped = false;   // faces with a corner out of range or repeated
  bool colors = false;    // colours after the indices (OFF), float vertex colours (PLY), facet colours (STL),
                          // keywords in mixed case and tabs (ASCII STL)
  bool short_ = false;    // fewer lines or facets than the header names; ends inside a facet (ASCII STL)
  bool odd = false;       // values sanitised to 0 and degenerate facets (STL), tabs and another element (PLY),
                          // a line too long (ASCII STL)
};

// The grid's U * V vertices and its faces: a quad now and then, else two
// triangles, with the fixture's hexagons and dropped faces.
struct PieceGrid {
  std::vector<std::array<float, 3>> points;
  std::vector<std::vector<int32_t>> faces;
};

inline PieceGrid MakePieceGrid(int cells, const PieceFixture& f) {
  const int U = cells, V = cells / 2;
  PieceGrid g;
  for (int i = 0; i < U; ++i)
    for (int j = 0; j < V; ++j) {
      const float a = 6.2831853f * i / U, b = 6.2831853f * j / V, w = 1.0f + 0.35f * std::cos(b);
      g.points.push_back({w * std::cos(a), w * std::sin(a), 0.35f * std::sin(b)});
    }
  int n = 0;
  for (int i = 0; i < U; ++i)
    for (int j = 0; j < V; ++j, ++n) {
      const int32_t a = i * V + j, b = ((i + 1) % U) * V + j, c = ((i + 1) % U) * V + (j + 1) % V,
                    d = i * V + (j + 1) % V;
      if (f.polygons && n % 97 == 0 && j + 2 < V) {
        g.faces.push_back({a, b, c, c + 1, d + 1, d});
        ++j;
        continue;
      }
      if (f.dropped && n % 31 == 0) g.faces.push_back({a, b, U * V + n});
      if (f.dropped && n % 37 == 0) g.faces.push_back({a, b, a});
      if (n % 5 == 0) g.faces.push_back({a, b, c, d});
      else {
        g.faces.push_back({a, b, c});
        g.faces.push_back({a, c, d});
      }
    }
  return g;
}

inline std::string PieceNumber(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

inline std::string OffPieces(int cells, const PieceFixture& f) {
  const PieceGrid g = MakePieceGrid(cells, f);
  const std::string end = f.crlf ? "\r\n" : "\n";
  std::string out = "OFF" + end + std::to_string(g.points.size()) + " " +
                    std::to_string(g.faces.size() + (f.short_ ? 40 : 0)) + " 0" + end;
  for (size_t v = 0; v < g.points.size(); ++v) {
    if (f.notes && v == g.points.size() * 2 / 3) out += "# more to come" + end + "  " + end;
    const auto& p = g.points[v];
    out += PieceNumber(p[0]) + " " + PieceNumber(p[1]) + " " + PieceNumber(p[2]) + end;
  }
  for (size_t k = 0; k < g.faces.size(); ++k) {
    std::string line = std::to_string(g.faces[k].size());
    for (int32_t c : g.faces[k]) line += " " + std::to_string(c);
    if (f.colors && k % 3 == 0) line += " 255 0 0";
    out += line + end;
  }
  if (f.unended) out.resize(out.size() - end.size());
  return out;
}

inline std::string AsciiPlyPieces(int cells, const PieceFixture& f) {
  const PieceGrid g = MakePieceGrid(cells, f);
  const std::string end = f.crlf ? "\r" : "\n";
  const std::string gap = f.odd ? "\t" : " ";
  std::string out = "ply" + end + "format ascii 1.0" + end + "comment a torus for the threads" + end +
                    "element vertex " + std::to_string(g.points.size()) + end + "property float x" + end +
                    "property float y" + end + "property float z" + end;
  if (f.colors) out += "property float red" + end + "property float green" + end + "property float blue" + end;
  out += "element face " + std::to_string(g.faces.size()) + end + "property list uchar int vertex_indices" + end;
  if (f.odd) out += "element other 2" + end + "property int n" + end;
  out += "end_header" + end;
  // Cut short: the file ends inside the vertices.
  const size_t vertices = f.short_ ? g.points.size() * 3 / 4 : g.points.size();
  for (size_t v = 0; v < vertices; ++v) {
    if (f.notes && v == g.points.size() / 2) out += "   " + end;
    const auto& p = g.points[v];
    out += PieceNumber(p[0]) + gap + PieceNumber(p[1]) + gap + PieceNumber(p[2]);
    if (f.colors) out += v % 2 ? " 0.25 0.5 1" : " 12 200 255";
    out += end;
  }
  if (f.short_) return out;
  for (const std::vector<int32_t>& face : g.faces) {
    std::string line = std::to_string(face.size());
    for (int32_t c : face) line += gap + std::to_string(c);
    out += line + end;
  }
  if (f.odd) out += "7" + end + "8" + end;
  if (f.unended) out.resize(out.size() - end.size());
  return out;
}

// Every face a facet (a fan for polygons), corners out of range at the origin.
inline std::vector<std::array<std::array<float, 3>, 3>> StlPieceFacets(int cells, const PieceFixture& f) {
  const PieceGrid g = MakePieceGrid(cells, f);
  std::vector<std::array<std::array<float, 3>, 3>> facets;
  for (const std::vector<int32_t>& face : g.faces)
    for (size_t k = 2; k < face.size(); ++k) {
      const int32_t corners[3] = {face[0], face[k - 1], face[k]};
      std::array<std::array<float, 3>, 3> facet;
      for (int c = 0; c < 3; ++c)
        facet[c] = corners[c] < int32_t(g.points.size()) ? g.points[corners[c]] : std::array<float, 3>{0, 0, 0};
      const size_t n = facets.size();
      const bool degenerate = f.odd && n % 53 == 0;
      if (degenerate) facet[2] = facet[0];
      for (int c = 0; c < (degenerate ? 2 : 3); ++c)
        if (f.odd && n % 41 == 0)
          facet[c][c] = c == 0 ? std::numeric_limits<float>::quiet_NaN() : (c == 1 ? 1e30f : -0.0f);
      facets.push_back(facet);
    }
  return facets;
}

inline std::string BinaryStlPieces(int cells, const PieceFixture& f) {
  const auto facets = StlPieceFacets(cells, f);
  std::string out(80, ' ');
  const auto put = [&](uint32_t bits) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(bits >> (8 * k)));
  };
  put(static_cast<uint32_t>(facets.size() + (f.short_ ? 3 : 0)));
  for (size_t n = 0; n < facets.size(); ++n) {
    for (int k = 0; k < 3; ++k) put(0);  // the normal
    for (const auto& p : facets[n])
      for (float c : p) put(std::bit_cast<uint32_t>(c));
    const uint16_t word = f.colors && n % 3 == 0 ? static_cast<uint16_t>(0x8000 | (n * 77 & 0x7FFF)) : 0;
    out.push_back(static_cast<char>(word & 0xFF));
    out.push_back(static_cast<char>(word >> 8));
  }
  return out;
}

// The same facets as text; polygons are loops of their own, four corners
// now and then.
inline std::string AsciiStlPieces(int cells, const PieceFixture& f) {
  const auto facets = StlPieceFacets(cells, f);
  const std::string end = f.crlf ? "\r\n" : "\n", gap = f.colors ? "\t" : "   ";
  const auto number = [&](float x) {
    if (std::isnan(x)) return std::string("nan");
    return std::fabs(x) > 1e20f ? std::string("1e30") : PieceNumber(x);
  };
  const auto corner = [&](const std::array<float, 3>& p) {
    return gap + (f.colors ? "VerTex " : "vertex ") + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + end;
  };
  std::string out = "solid torus" + end;
  for (size_t n = 0; n < facets.size(); ++n) {
    if (f.notes && n == facets.size() * 2 / 3) out += "endsolid torus" + end + "solid more" + end;
    if (f.notes && n % 29 == 0) out += end + "  outer loop" + end + "\t" + end;
    const bool quad = f.polygons && n % 7 == 0 && n + 1 < facets.size() && facets[n][0] == facets[n + 1][0] &&
                      facets[n][2] == facets[n + 1][1];
    out += (f.colors ? "  FACET normal 0 0 1" : "  facet normal 0 0 1") + end + " outer loop" + end;
    for (const auto& p : facets[n]) out += corner(p);
    if (quad) out += corner(facets[++n][2]);
    if (f.odd && n == facets.size() * 9 / 10) out += std::string(1100, ' ') + end;
    out += " endloop" + end + (f.colors ? "  EndFacet" : "  endfacet") + end;
  }
  if (f.short_) return out + "  facet normal 0 0 1" + end + " outer loop" + end + corner(facets[0][0]);
  if (f.unended) return out.substr(0, out.size() - end.size());
  return out + "endsolid torus" + end;
}
