#pragma once

#include "framework/viewer/RecipeViewerLayer.h"

namespace pantry {

// The editing mode of the recipe screen: every section becomes editable and titled, the info
// bar turns into a form, the field being typed into stays bright while the others dim, and
// undo never reaches across the start or the end of an edit.
class RecipeViewController_Editor : public RecipeViewController_Viewer {
    Q_OBJECT
public:
    // The height the strip is taken to have while editing.
    static constexpr double editingImagesHeight = 165;

    using RecipeViewController_Viewer::RecipeViewController_Viewer;

    bool isEditingRecipe() const { return editing_; }
    virtual void setEditingRecipe(bool editing);
    QWidget* currentEditingTextViewOrField() const { return current_; }
    void setCurrentEditingTextViewOrField(QWidget* view);

    virtual void adjustScrollForEdit(double previousImagesHeight, bool imagesVisible);
    virtual void deleteRecipe() { }
    virtual void setFavorite(bool value) { Q_UNUSED(value); }
    virtual void setWantToCook(bool value) { Q_UNUSED(value); }
    void resetUndo();
    // Starts editing.
    virtual void add();
    virtual void cancel();
    virtual void save();
    void updateEditorDisplay();
    virtual void validateFormatEditor(TextView* view) { Q_UNUSED(view); }

    // The opacity a view shows with while editing: 0.5 for those not being edited.
    static double alpha(const QWidget* view);

    void textViewOpenLink(TextView* view, const QString& link) override;
    void textViewDidBecomeFirstResponder(TextViewBase* view) override;
    void textViewDidResignFirstResponder(TextViewBase* view) override;
    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;
    void textViewDidChange(TextViewBase* view) override;
    virtual void textDidChange(TextView* view) { Q_UNUSED(view); }
    void imagesDidChange(ImagesView* strip) override { Q_UNUSED(strip); }
    void infoDidChange(InfoView* view) override { Q_UNUSED(view); }

protected:
    void viewDidLoad() override;

private:
    void transition(bool editing);
    void becameCurrent(QWidget* view);
    void resigned(QWidget* view);
    double shownImageHeight() const;
    bool imagesVisible() const;
    bool editing_ = false;
    QPointer<QWidget> current_;
};

} // namespace pantry
