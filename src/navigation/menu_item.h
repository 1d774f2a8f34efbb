#pragma once
// How a menu draws one of its items.

enum class ItemLook { Normal, Selected };
