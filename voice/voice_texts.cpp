/*
 * Builds the French messages of the voice control from fixed wording and the caller's values. Each
 * function only returns its string; showing or logging it is left to the caller. Names and phrases
 * are mostly put between guillemets by in_guillemets, and lists of them go through
 * quoted_list_text.
 */
#include "voice/voice_texts.h"

#include <algorithm>

#include "support/text.h"

namespace quorix::voice {

std::string model_folder_missing_text(std::string_view folder) {
  // The view is copied into a std::string because operator+ does not join a string with a
  // string_view.
  return "Dossier du modèle introuvable : " + std::string(folder);
}

std::string model_load_failed_text(std::string_view error) {
  return "[Erreur] Impossible de charger le modèle : " + std::string(error);
}

std::string model_loaded_text(std::string_view device) {
  return "Modèle chargé. Écoute en cours... (micro : " + std::string(device) + ")";
}

std::string audio_error_text(std::string_view error) {
  return "[Erreur audio] " + std::string(error);
}

std::string speech_interrupted_text(std::string_view heard) {
  return "⏹ Lecture vocale interrompue (" + in_guillemets(heard) + ").";
}

// The reason lands inside parentheses in mid-sentence, so it should be a fragment without a
// capital or final stop, as the model_view_* texts below are.
std::string reactivity_not_applied_text(std::string_view reason) {
  return "[Avertissement] Réactivité non appliquée (" + std::string(reason) +
         ") : le modèle garde ses propres délais.";
}

std::string unheard_phrases_text(const std::vector<std::string>& phrases, std::size_t max_named) {
  // Capped at the list's size, so that the iterator range below never runs past the end.
  const std::size_t shown = std::min(phrases.size(), max_named);
  std::string names =
      quoted_list_text({phrases.begin(), phrases.begin() + static_cast<std::ptrdiff_t>(shown)});
  // With 5 phrases and max_named 3, three are quoted and " et 2 autre(s)" follows; with 3 or fewer
  // nothing is added.
  if (phrases.size() > max_named) {
    names += " et " + std::to_string(phrases.size() - max_named) + " autre(s)";
  }
  return "[Avertissement] Le modèle de reconnaissance ne connaît pas tous les mots de : " + names +
         ". Ces phrases ne pourront pas être reconnues.";
}

std::string model_view_read_failed_text(std::string_view file) {
  return "lecture impossible de " + in_guillemets(file);
}

std::string model_view_write_failed_text(std::string_view file) {
  return "écriture impossible de " + in_guillemets(file);
}

std::string model_view_link_failed_text(std::string_view target, std::string_view error) {
  return "lien impossible vers " + in_guillemets(target) + " : " + std::string(error);
}

std::string model_conf_missing_text(std::string_view model) {
  return "dossier « conf » absent de " + in_guillemets(model);
}

std::string not_a_modifier_text(std::string_view key) {
  return in_guillemets(key) +
         " n'est pas un modificateur : seules les touches ctrl, shift, alt et win peuvent "
         "précéder la dernière touche.";
}

std::string unknown_key_text(std::string_view name, const std::vector<std::string>& nearest) {
  std::string text = "Touche inconnue : " + in_guillemets(name) + ".";
  // Without suggestions the sentence is left out whole, rather than ending in an empty list.
  if (!nearest.empty()) text += " Les plus proches : " + quoted_list_text(nearest) + ".";
  return text;
}

std::string quoted_list_text(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes before each name but the first, so one name has no comma and an empty
    // list gives an empty string.
    if (i) out += ", ";
    out += in_guillemets(names[i]);
  }
  return out;
}

std::string commands_file_unreadable_text(std::string_view reason) {
  return "[Erreur] Impossible de lire commands.json (" + std::string(reason) +
         "). Retour aux commandes par défaut.";
}

// Unlike the text above, this one has no "[Erreur]" prefix and no final stop.
std::string commands_too_large_text(std::size_t limit_mb) {
  return "la liste dépasse la limite de " + std::to_string(limit_mb) +
         " Mo : elle n'est pas enregistrée";
}

}  // namespace quorix::voice
